// The fixed-effect block of the preconditioner: SPFAC's factor with rank and
// zeroed dependent equations, the workspace growing to what SPFAC asks
// for, restrictions and the diagonal option.
#include <gtest/gtest.h>

#include <vector>

#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/run_services.h"
#include "iod/fixed_block.h"
#include "test_util.h"

namespace {

using zav::iod::FixedBlock;

// SPFAC's statistics (unit 70) and ordering (unit 71) go to files of a
// scratch directory.
class FixedBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const int u : {zav::unit::kSpfacMessages, zav::unit::kSpfacOrdering})
      ASSERT_TRUE(zav::fio::open(u, {.file = (dir / ("fort." + std::to_string(u))).string(),
                                     .status = zav::fio::Status::Replace})
                      .ok());
  }
  void TearDown() override {
    (void)zav::fio::close(zav::unit::kSpfacMessages);
    (void)zav::fio::close(zav::unit::kSpfacOrdering);
  }

  FixedBlock block(const std::vector<std::vector<double>>& lower, std::int32_t option = 0) {
    FixedBlock b;
    zav::iod::fixed_block_alloc(run, b, static_cast<std::int32_t>(lower.size()), option);
    for (std::size_t i = 0; i < lower.size(); ++i)
      for (std::size_t j = 0; j <= i; ++j)
        b.add(static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(j + 1), lower[i][j]);
    return b;
  }
  std::vector<double> solve(FixedBlock& b, std::vector<double> z) {
    zav::iod::fixed_block_solve(run, b, z.data());
    return z;
  }

  zav_test::ScratchDir dir;
  zav::RunContext run{"TEST    "};
};

TEST_F(FixedBlockTest, DependentEquationIsZeroedAndTheOthersSolved) {
  // Row 1 is the sum of rows 2 and 3: rank 2, one equation dependent.
  FixedBlock b = block({{2}, {1, 1}, {1, 0, 1}});
  zav::iod::FIX_BLOCK_FACTOR(run, b, 0);
  EXPECT_EQ(b.rank, 2);
  // b = A (1, 2, 0) is consistent: the solution has one zero and solves it.
  const std::vector<double> x = solve(b, {4, 3, 1});
  EXPECT_EQ((x[0] == 0.0) + (x[1] == 0.0) + (x[2] == 0.0), 1);
  EXPECT_NEAR(2 * x[0] + x[1] + x[2], 4.0, 1e-13);
  EXPECT_NEAR(x[0] + x[1], 3.0, 1e-13);
  EXPECT_NEAR(x[0] + x[2], 1.0, 1e-13);
}

// A dense positive definite block, with the workspace given by IFSPWSP
// (0: the estimate; 1: far too short, so SPFAC's requests make it grow).
TEST_F(FixedBlockTest, PositiveDefiniteBlockSolvesExactlyWhateverTheFirstWorkspace) {
  std::int32_t from_estimate = 0;
  for (const std::int32_t ifspwsp : {0, 1, 1000}) {
    FixedBlock b = block({{4}, {1, 3}, {0.5, -1, 5}});
    zav::iod::FIX_BLOCK_FACTOR(run, b, ifspwsp);
    EXPECT_EQ(b.rank, 3) << ifspwsp;
    EXPECT_GE(b.iavail, b.needed) << ifspwsp;
    // The first workspace is never more than 9 F words, whatever IFSPWSP says.
    if (ifspwsp == 0) from_estimate = b.iavail;
    if (ifspwsp == 1000) {
      EXPECT_EQ(b.iavail, from_estimate);
    }
    // b = A (1, -1, 2)
    const std::vector<double> x = solve(b, {4 - 1 + 1, 1 - 3 - 2, 0.5 + 1 + 10});
    EXPECT_NEAR(x[0], 1.0, 1e-14) << ifspwsp;
    EXPECT_NEAR(x[1], -1.0, 1e-14) << ifspwsp;
    EXPECT_NEAR(x[2], 2.0, 1e-14) << ifspwsp;
  }
}

TEST_F(FixedBlockTest, RestrictionLeavesAUnitEquation) {
  FixedBlock b = block({{2}, {1, 1}, {1, 0, 1}});
  zav::iod::fixed_block_restrict(b, 3);
  zav::iod::FIX_BLOCK_FACTOR(run, b, 0);
  EXPECT_EQ(b.rank, 3);
  const std::vector<double> x = solve(b, {3, 2, 0});  // A restricted times (1, 1, 0)
  EXPECT_NEAR(x[0], 1.0, 1e-14);
  EXPECT_NEAR(x[1], 1.0, 1e-14);
  EXPECT_EQ(x[2], 0.0);
}

// An empty covariable (a zero sum of squares) is a dependent equation of
// the factor: solution 0, not a failure.
TEST_F(FixedBlockTest, EmptyEquationIsDependent) {
  FixedBlock b = block({{4}, {0, 0}, {1, 0, 2}});
  zav::iod::FIX_BLOCK_FACTOR(run, b, 0);
  EXPECT_EQ(b.rank, 2);
  const std::vector<double> x = solve(b, {5, 0, 3});  // A (1, 0, 1)
  EXPECT_NEAR(x[0], 1.0, 1e-14);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_NEAR(x[2], 1.0, 1e-14);
}

// Option 6: only the diagonal is kept, and an empty covariable (a zero sum
// of squares) stays 0 instead of becoming infinite.
TEST_F(FixedBlockTest, DiagonalOptionKeepsZeroDiagonalsAtZero) {
  FixedBlock b = block({{4}, {1, 0}, {1, 1, 0.5}}, 6);
  zav::iod::FIX_BLOCK_FACTOR(run, b, 0);
  EXPECT_EQ(b.rank, 2);
  EXPECT_EQ(solve(b, {2, 7, 1}), (std::vector<double>{0.5, 0.0, 2.0}));
}

}  // namespace
