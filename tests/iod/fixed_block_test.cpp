// The fixed-effect block of the preconditioner: factor with rank and zeroed
// dependent equations, the solve, restrictions and the diagonal option.
#include <gtest/gtest.h>

#include <vector>

#include "common/run_services.h"
#include "iod/fixed_block.h"

namespace {

using zav::iod::FixedBlock;

FixedBlock block(const std::vector<std::vector<double>>& lower, std::int32_t option = 0) {
  zav::RunContext run("TEST    ");
  FixedBlock b;
  zav::iod::fixed_block_alloc(run, b, static_cast<std::int32_t>(lower.size()), option);
  for (std::size_t i = 0; i < lower.size(); ++i)
    for (std::size_t j = 0; j <= i; ++j)
      b.add(static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(j + 1), lower[i][j]);
  return b;
}

TEST(FixedBlock, DependentEquationIsZeroedAndTheOthersSolved) {
  // Row 1 is the sum of rows 2 and 3: rank 2, the third pivot dependent.
  FixedBlock b = block({{2}, {1, 1}, {1, 0, 1}});
  zav::iod::FIX_BLOCK_FACTOR(b);
  EXPECT_EQ(b.rank, 2);
  EXPECT_EQ(b.dependent, (std::vector<std::uint8_t>{0, 0, 1}));
  std::vector<double> z = {4, 3, 1};  // A (1, 2, 0)
  zav::iod::fixed_block_solve(b, z.data());
  EXPECT_NEAR(z[0], 1.0, 1e-14);
  EXPECT_NEAR(z[1], 2.0, 1e-14);
  EXPECT_EQ(z[2], 0.0);
}

TEST(FixedBlock, PositiveDefiniteBlockSolvesExactly) {
  FixedBlock b = block({{4}, {1, 3}, {0.5, -1, 5}});
  zav::iod::FIX_BLOCK_FACTOR(b);
  EXPECT_EQ(b.rank, 3);
  // b = A (1, -1, 2)
  std::vector<double> z = {4 - 1 + 1, 1 - 3 - 2, 0.5 + 1 + 10};
  zav::iod::fixed_block_solve(b, z.data());
  EXPECT_NEAR(z[0], 1.0, 1e-14);
  EXPECT_NEAR(z[1], -1.0, 1e-14);
  EXPECT_NEAR(z[2], 2.0, 1e-14);
}

TEST(FixedBlock, RestrictionLeavesAUnitEquation) {
  FixedBlock b = block({{2}, {1, 1}, {1, 0, 1}});
  zav::iod::fixed_block_restrict(b, 3);
  zav::iod::FIX_BLOCK_FACTOR(b);
  EXPECT_EQ(b.rank, 3);
  std::vector<double> z = {3, 2, 0};  // A restricted times (1, 1, 0)
  zav::iod::fixed_block_solve(b, z.data());
  EXPECT_NEAR(z[0], 1.0, 1e-14);
  EXPECT_NEAR(z[1], 1.0, 1e-14);
  EXPECT_EQ(z[2], 0.0);
}

// Option 6: only the diagonal is kept, and an empty covariable (a zero sum
// of squares) stays 0 instead of becoming infinite.
TEST(FixedBlock, DiagonalOptionKeepsZeroDiagonalsAtZero) {
  FixedBlock b = block({{4}, {1, 0}, {1, 1, 0.5}}, 6);
  zav::iod::FIX_BLOCK_FACTOR(b);
  EXPECT_EQ(b.rank, 2);
  std::vector<double> z = {2, 7, 1};
  zav::iod::fixed_block_solve(b, z.data());
  EXPECT_EQ(z, (std::vector<double>{0.5, 0.0, 2.0}));
}

}  // namespace
