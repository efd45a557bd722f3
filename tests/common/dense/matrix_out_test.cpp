// Matrix printing. Expected texts are worked out by hand from the format
// (10G12.4/).
#include "common/dense/matrix_out.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/dense/dense_test_support.h"
#include "common/fio/units.h"
#include "test_util.h"

namespace {

using namespace zav::dense;
using zav::Array2;

using dense_ref::CaptureStdout;

// Rows of one 15 x 15 matrix: every row holds the same 15 values.
const double kRow[15] = {0,       0.5,   -0.5, 1234, 12346, 1e-5,   -9999.4, 9999.6,
                         0.09999, 1e100, 1,    2.5,  100,   -0.001, 3.14159};
// The fields of those values, one literal per value.
const char* const kTen =
    "   0.000    "
    "  0.5000    "
    " -0.5000    "
    "   1234.    "
    "  0.1235E+05"
    "  0.1000E-04"
    "  -9999.    "
    "  0.1000E+05"
    "  0.9999E-01"
    "  0.1000+101";
const char* const kFive =
    "   1.000    "
    "   2.500    "
    "   100.0    "
    " -0.1000E-02"
    "   3.142    ";

template <class T>
Array2<T> rows_of(int n) {
  Array2<T> a(n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) a(i, j) = static_cast<T>(kRow[j - 1]);
  return a;
}

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int k = 0; k < n; ++k) r += s;
  return r;
}

TEST(MatrixOut, DefaultLayoutForRowsOfThreeTenAndFifteen) {
  {
    // Three values: one line each row, row by row (A(i,1..n)).
    Array2<double> a(3, 3);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) a(i, j) = 10 * i + j;
    CaptureStdout out;
    MATRIX_OUT_D(a, "Three");
    EXPECT_EQ(out.text(),
              " Three\n"
              "   11.00       12.00       13.00    \n"
              "   21.00       22.00       23.00    \n"
              "   31.00       32.00       33.00    \n");
  }
  {
    // Single precision, three values a row.
    CaptureStdout out;
    MATRIX_OUT_S(rows_of<float>(3));
    EXPECT_EQ(out.text(), repeat("   0.000      0.5000     -0.5000    \n", 3));
  }
  {
    // Ten values: a line and an empty line per row.
    CaptureStdout out;
    MATRIX_OUT_D(rows_of<double>(10));
    EXPECT_EQ(out.text(), repeat(std::string(kTen) + "\n\n", 10));
  }
  {
    // Fifteen values: a line of ten, an empty line and a line of five.
    CaptureStdout out;
    MATRIX_OUT_D(rows_of<double>(15));
    EXPECT_EQ(out.text(), repeat(std::string(kTen) + "\n\n" + kFive + "\n", 15));
  }
}

// Rows written on a unit the caller opened: the title as it stands, the
// format text cut after 40 characters.
TEST(MatrixOut, PackedUnitTitleAndFormatText) {
  zav_test::ScratchDir dir;
  const std::string file = (dir / "matrix.txt").string();
  ASSERT_TRUE(zav::fio::open(31, {.file = file, .status = zav::fio::Status::Replace}).ok());
  // Packed by columns: (1,1) (2,1) (3,1) (2,2) (3,2) (3,3).
  const std::vector<float> ap{1, 2, 3, 4, 5, 6};
  // What follows the 40th character is never read.
  const std::string format = "(3f6.1)" + std::string(33, ' ') + "rubbish";
  MATRIX_OUT_SP(ap, "Packed", format, 31);
  MATRIX_OUT_DP(std::vector<double>{1, -2000, 3, 4, 5, 6}, std::nullopt, "(2f6.1)", 31);
  ASSERT_TRUE(zav::fio::close(31).ok());
  EXPECT_EQ(dir.read("matrix.txt"),
            "Packed\n"
            "   1.0   2.0   3.0\n"
            "   2.0   4.0   5.0\n"
            "   3.0   5.0   6.0\n"
            "   1.0******\n   3.0\n"
            "******   4.0\n   5.0\n"
            "   3.0   5.0\n   6.0\n");

  CaptureStdout out;
  MATRIX_OUT_D(Array2<double>(0, 0), "Empty");
  EXPECT_EQ(out.text(), " Empty\n");
}

TEST(MatrixOutDeathTest, FormatThatCannotPrintRealsEndsTheRunWithStatus16) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* format : {"(3i5)", "(3f6.1"}) {
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          MATRIX_OUT_D(rows_of<double>(3), std::nullopt, format);
        },
        testing::ExitedWithCode(16), "MATRIX_OUT: format");
  }
}

}  // namespace
