// Matrix printing and the edit descriptors behind it. Expected texts are
// worked out by hand from the format (10G12.4/).
#include "common/dense/matrix_out.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

#include "common/dense/dense_test_support.h"
#include "common/dense/fortran_format.h"

namespace {

using namespace zav::dense;
using zav::Array2;

using dense_ref::CaptureStdout;

TEST(FortranEdit, RealValuesUnderTheirDescriptors) {
  const struct {
    fmt::Edit ed;
    double x;
    const char* text;
  } table[] = {
      {{'G', 12, 4}, 0.0, "   0.000    "},      {{'G', 12, 4}, 0.5, "  0.5000    "},
      {{'G', 12, 4}, -0.5, " -0.5000    "},     {{'G', 12, 4}, 1234.0, "   1234.    "},
      {{'G', 12, 4}, 12346.0, "  0.1235E+05"},  {{'G', 12, 4}, 9999.6, "  0.1000E+05"},
      {{'G', 12, 4}, -9999.4, "  -9999.    "},  {{'G', 12, 4}, 0.09999, "  0.9999E-01"},
      {{'G', 12, 4}, 0.099996, "  0.1000    "},  {{'G', 12, 4}, 1e100, "  0.1000+101"},
      {{'G', 12, 4}, -1e-200, " -0.1000-199"},  {{'G', 12, 4, 3}, 1e-5, " 0.1000E-004"},
      {{'F', 8, 2}, 3.14159, "    3.14"},        {{'F', 8, 2}, 123456.0, "********"},
      {{'F', 4, 3}, 0.5, ".500"},                {{'F', 5, 0}, 12.0, "  12."},
      {{'E', 10, 3}, -0.00123, "-0.123E-02"},    {{'E', 9, 3}, -0.00123, "-.123E-02"},
      {{'E', 8, 3}, -0.00123, "********"},       {{'S', 10, 2}, 12345.0, "  1.23E+04"},
      {{'D', 11, 3}, 250.0, "  0.250D+03"},      {{'G', 12, 4}, std::nan(""), "         NaN"},
  };
  for (const auto& t : table) EXPECT_EQ(fmt::edit_real(t.ed, t.x), t.text) << t.x << " " << t.ed.kind;
}

TEST(FortranEdit, ListDirectedRecords) {
  EXPECT_EQ(fmt::ListLine().text("Matrix not semipositive-definite, row ").integer(2).str(),
            " Matrix not semipositive-definite, row            2");
  EXPECT_EQ(fmt::ListLine().text("a").text("b").str(), " ab");
  EXPECT_EQ(fmt::ListLine().real(1.0).real(-0.25).real(1e-10).str(),
            "   1.0000000000000000      -0.25000000000000000        1.0000000000000000E-010");
}

// Rows of one 15 x 15 matrix: every row holds the same 15 values.
const double kRow[15] = {0, 0.5, -0.5, 1234, 12346, 1e-5, -9999.4, 9999.6, 0.09999, 1e100,
                         1, 2.5, 100, -0.001, 3.14159};
// The fields of those values, one literal per value.
const char* const kTen = "   0.000    " "  0.5000    " " -0.5000    " "   1234.    " "  0.1235E+05"
                         "  0.1000E-04" "  -9999.    " "  0.1000E+05" "  0.9999E-01" "  0.1000+101";
const char* const kFive = "   1.000    " "   2.500    " "   100.0    " " -0.1000E-02" "   3.142    ";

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

TEST(MatrixOut, PackedUnitTitleAndFormatText) {
  // Packed by columns: (1,1) (2,1) (3,1) (2,2) (3,2) (3,3).
  const std::vector<float> ap{1, 2, 3, 4, 5, 6};
  std::ostringstream unit;
  // The format text is cut after 40 characters: what follows is never read.
  const std::string format = "(3f6.1)" + std::string(33, ' ') + "rubbish";
  MATRIX_OUT_SP(ap, "Packed", format, &unit);
  EXPECT_EQ(unit.str(),
            "Packed\n"
            "   1.0   2.0   3.0\n"
            "   2.0   4.0   5.0\n"
            "   3.0   5.0   6.0\n");

  std::ostringstream narrow;
  MATRIX_OUT_DP(std::vector<double>{1, -2000, 3, 4, 5, 6}, std::nullopt, "(2f6.1)", &narrow);
  EXPECT_EQ(narrow.str(),
            "   1.0******\n   3.0\n"
            "******   4.0\n   5.0\n"
            "   3.0   5.0\n   6.0\n");

  CaptureStdout out;
  MATRIX_OUT_D(Array2<double>(0, 0), "Empty");
  EXPECT_EQ(out.text(), " Empty\n");
}

TEST(MatrixOutDeathTest, FormatThatCannotPrintRealsEndsTheRunWithStatus16) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        MATRIX_OUT_D(rows_of<double>(3), std::nullopt, "(3i5)");
      },
      testing::ExitedWithCode(16), "MATRIX_OUT: format");
}

}  // namespace
