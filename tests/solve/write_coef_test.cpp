/*
 * Runs WRITE_COEF in a child process on a small sparse system of four equations, then checks from
 * the parent what it left on disk. The COEF file is compared record by record, and the captured
 * screen output is compared with the expected report. The cases cover a mixed system, a right-hand
 * side of zeros, and a COEF file that exists beforehand.
 */
#include "solve/write_coef.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "test_util.h"

namespace zav::solve {
namespace {

// Upper triangle by rows, each row starting with its diagonal; the element
// (1,3) was cleared by a restriction and (2,4) holds a NaN.
struct Equations {
  // One-based row starts with a closing entry: row 2 occupies positions 4 and 5, and the last
  // value 8 is one past the seven stored elements.
  std::vector<std::int32_t> ia{1, 4, 6, 7, 8};
  std::vector<std::int32_t> ja{1, 2, 3, 2, 4, 3, 4};
  // Seven elements are stored but six are expected in COEF: the 0.0 at (1,3) is dropped, while the
  // NaN stays because it does not compare equal to zero. The 1e20 forces the exponent form of the
  // output.
  std::vector<double> a{2.5, -1.0, 0.0, 1e20, std::numeric_limits<double>::quiet_NaN(), 0.125, 4.0};
  Array1<double> rhs{4, 0.0};
  Equations() {
    rhs(2) = 3.0;
    rhs(4) = -0.5;
  }
  CsrUpperView view() const { return {4, ia, ja, a}; }
};

TEST(WriteCoef, WritesTheNonZeroRightHandSideAndUpperTriangle) {
  zav_test::ScratchDir dir;
  // The counts exist only in the child, so they are checked there; a wrong count leaves through
  // stop_run(1) instead of a normal return.
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          const Equations e;
                          const CoefCounts c = WRITE_COEF(e.view(), e.rhs);
                          if (c.rhs_records != 2 || c.matrix_records != 6) stop_run(1);
                        }),
              ::testing::ExitedWithCode(zav_test::kReturned), "");
  // Right-hand side records come first, as row 0 with the equation number as column. Each value
  // takes 25 characters with 15 significant digits; four trailing blanks stand where an exponent
  // would go.
  EXPECT_EQ(dir.read("COEF"),
            "       0       2     3.00000000000000    \n"
            "       0       4   -0.500000000000000    \n"
            "       1       1     2.50000000000000    \n"
            "       1       2    -1.00000000000000    \n"
            "       2       2    0.100000000000000E+21\n"
            "       2       4                      NaN\n"
            "       3       3    0.125000000000000    \n"
            "       4       4     4.00000000000000    \n");
  const std::vector<std::string> lines = zav_test::lines_of(dir.read("screen"));
  const std::vector<std::string> expected{
      "",
      "",
      "              MME stored on disk",
      "",
      "              Number of equations ..........................          4",
      "",
      "              Number of non-zeros RHS elements stored ......          2",
      "              Number of elements in MME stored .............          6",
      ""};
  // A fatal check, since the loop below indexes both vectors by the same i.
  ASSERT_EQ(lines.size(), expected.size()) << dir.read("screen");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The label lines are compared without the blanks that end them.
    std::string l = lines[i], x = expected[i];
    while (!l.empty() && l.back() == ' ') l.pop_back();
    while (!x.empty() && x.back() == ' ') x.pop_back();
    EXPECT_EQ(l, x) << i;
  }
}

TEST(WriteCoef, AllZeroRightHandSideGivesNoRowZero) {
  zav_test::ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          Equations e;
                          e.rhs.fill(0.0);
                          WRITE_COEF(e.view(), e.rhs);
                        }),
              ::testing::ExitedWithCode(zav_test::kReturned), "");
  // rfind with start position 0 succeeds only at the beginning of the text, so this proves that
  // the first record is element (1,1) and no row 0 precedes it.
  EXPECT_EQ(dir.read("COEF").rfind("       1       1", 0), 0u);
  EXPECT_NE(dir.read("screen").find("Number of non-zeros RHS elements stored ......          0"),
            std::string::npos);
}

// The run must end with status 16 and leave the earlier contents of COEF untouched.
TEST(WriteCoefDeathTest, AnExistingFileIsNotOverwritten) {
  zav_test::ScratchDir dir;
  dir.write("COEF", "old\n");
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          const Equations e;
                          WRITE_COEF(e.view(), e.rhs);
                        }),
              ::testing::ExitedWithCode(16), "");
  EXPECT_EQ(dir.read("COEF"), "old\n");
  EXPECT_NE(dir.read("screen").find("ERROR creating file \"COEF\""), std::string::npos);
}

}  // namespace
}  // namespace zav::solve
