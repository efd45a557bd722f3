// The fixed-effect block of the preconditioner: pairs summed in the row
// lists of the equation store and handed to SPFAC in compressed rows;
// SPFAC's factor with rank and zeroed dependent equations, the workspace
// growing to what SPFAC asks for, restrictions, the diagonal option, and a
// block of more equations than a dense triangle could hold.
#include <gtest/gtest.h>

#include <vector>

#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/run/run_services.h"
#include "iod/fixed_block.h"
#include "modelinfo/eq_restrictions.h"
#include "support/dense_reference.h"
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

  // The lower triangle's elements added one by one (the off-diagonal pairs
  // that are not 0), each in the row of the larger equation, or of the
  // smaller one with `upper`.
  void fill(FixedBlock& b, const std::vector<std::vector<double>>& lower, std::int32_t option = 0,
            bool upper = false) {
    zav::iod::fixed_block_alloc(run, b, static_cast<std::int32_t>(lower.size()), option);
    for (std::size_t i = 0; i < lower.size(); ++i)
      for (std::size_t j = 0; j <= i; ++j) {
        const auto r = static_cast<std::int32_t>(i + 1), c = static_cast<std::int32_t>(j + 1);
        if (r != c && (option == 6 || lower[i][j] == 0.0)) continue;
        if (upper)
          zav::iod::fixed_block_add(b, c, r, lower[i][j]);
        else
          zav::iod::fixed_block_add(b, r, c, lower[i][j]);
      }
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
  FixedBlock b;
  fill(b, {{2}, {1, 1}, {1, 0, 1}});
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
    FixedBlock b;
    fill(b, {{4}, {1, 3}, {0.5, -1, 5}});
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

// The restriction of the set-up on the compressed rows: row and column of
// the equation zero, its diagonal 1, its right-hand side 0.
TEST_F(FixedBlockTest, RestrictionLeavesAUnitEquation) {
  FixedBlock b;
  fill(b, {{2}, {1, 1}, {1, 0, 1}});
  zav::iod::fixed_block_to_csr(b);
  zav::modelinfo::ModelInfo mi;
  zav::modelinfo::EquationCounts eq;
  eq.neq = 3;
  zav::modelinfo::EqRestrictions rest;
  rest.built = true;
  rest.NREST = 1;
  rest.I_EQ_REST.assign(1, 3);
  std::vector<double> rhs{3, 2, 7};
  zav::modelinfo::MmeForRestrictions mme;
  mme.IA = b.ia();
  mme.JA = b.ja();
  mme.A = b.values();
  mme.rhs = rhs;
  std::int32_t ierr = 0;
  zav::modelinfo::SET_EQ_RESTRICTIONS(run, mi, eq, rest, 2, ierr, mme);
  EXPECT_EQ(rhs, (std::vector<double>{3, 2, 0}));
  zav::iod::FIX_BLOCK_FACTOR(run, b, 0);
  EXPECT_EQ(b.rank, 3);
  const std::vector<double> x = solve(b, rhs);  // A restricted times (1, 1, 0)
  EXPECT_NEAR(x[0], 1.0, 1e-14);
  EXPECT_NEAR(x[1], 1.0, 1e-14);
  EXPECT_EQ(x[2], 0.0);
}

// An empty covariable (a zero sum of squares) is a dependent equation of
// the factor: solution 0, not a failure.
TEST_F(FixedBlockTest, EmptyEquationIsDependent) {
  FixedBlock b;
  fill(b, {{4}, {0, 0}, {1, 0, 2}});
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
  FixedBlock b;
  fill(b, {{4}, {1, 0}, {1, 1, 0.5}}, 6);
  EXPECT_EQ(b.store.MAXZHZ, 3);  // room for the diagonal alone
  zav::iod::FIX_BLOCK_FACTOR(run, b, 0);
  EXPECT_EQ(b.rank, 2);
  EXPECT_EQ(solve(b, {2, 7, 1}), (std::vector<double>{0.5, 0.0, 2.0}));
}

// The options add a pair in the row of the smaller or of the larger
// equation; either way the compressed rows, the factor and the solutions
// are the same to the bit, and they solve as the dense elimination does.
// Sums of several contributions per element are summed in the order added.
TEST_F(FixedBlockTest, EitherTriangleGivesTheSameRowsAndSolvesAsTheDenseSolve) {
  const int n = 80;
  const zav::test::Dense m = zav::test::random_spd(n, 3, 7);
  std::vector<std::vector<double>> lower(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) lower[static_cast<std::size_t>(i)].push_back(m(i, j));
  FixedBlock lo, up;
  fill(lo, lower, 1, false);
  fill(up, lower, 1, true);
  zav::iod::fixed_block_to_csr(lo);
  zav::iod::fixed_block_to_csr(up);
  // Only the non-zero pairs and every diagonal are stored.
  std::int32_t nonzeros = 0;
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) nonzeros += i == j || m(i, j) != 0.0;
  EXPECT_EQ(lo.nze, nonzeros);
  ASSERT_EQ(up.nze, lo.nze);
  const auto same = [](auto a, auto b) { return std::equal(a.begin(), a.end(), b.begin()); };
  EXPECT_TRUE(same(lo.ia(), up.ia()));
  EXPECT_TRUE(same(lo.ja(), up.ja()));
  EXPECT_TRUE(same(lo.values(), up.values()));
  // Upper-triangle rows, the diagonal first.
  for (std::int32_t i = 1; i <= n; ++i) EXPECT_EQ(lo.ja()[lo.ia()[i - 1] - 1], i);
  zav::iod::FIX_BLOCK_FACTOR(run, lo, 0);
  zav::iod::FIX_BLOCK_FACTOR(run, up, 0);
  EXPECT_EQ(lo.rank, n);
  std::vector<double> rhs(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) rhs[static_cast<std::size_t>(i)] = 1.0 + 0.25 * (i % 7) - 0.1 * i;
  const std::vector<double> x = solve(lo, rhs);
  EXPECT_EQ(solve(up, rhs), x);
  EXPECT_LT(zav::test::max_relative_difference(x, zav::test::dense_solve(m, rhs)), 1e-13);
}

// 30000 herd equations and two sex equations coupled to every herd, as a
// herd-by-sex layout gives them: far beyond the order a dense triangle
// could hold (3.6 GB), the store takes memory for the stored pairs.
TEST_F(FixedBlockTest, ManyEquationsSolveInMemoryOfTheirPairs) {
  const std::int32_t herds = 30000, F = herds + 2;
  FixedBlock b;
  zav::iod::fixed_block_alloc(run, b, F, 1);
  // Record (h, s) adds 1 to herd h's and sex s's diagonal and to their pair;
  // both sexes in every herd, one record of sex 2 more in every third herd.
  std::vector<double> diag(static_cast<std::size_t>(F) + 1, 0.0);
  std::vector<std::vector<double>> pair(3, std::vector<double>(static_cast<std::size_t>(F) + 1));
  for (std::int32_t h = 1; h <= herds; ++h)
    for (std::int32_t s = 1; s <= (h % 3 == 0 ? 3 : 2); ++s) {
      const std::int32_t sex = herds + (s == 1 ? 1 : 2);
      zav::iod::fixed_block_add(b, h, h, 1.0);
      zav::iod::fixed_block_add(b, sex, sex, 1.0);
      zav::iod::fixed_block_add(b, h, sex, 1.0);  // the row of the smaller equation
      diag[static_cast<std::size_t>(h)] += 1;
      diag[static_cast<std::size_t>(sex)] += 1;
      pair[static_cast<std::size_t>(sex - herds)][static_cast<std::size_t>(h)] += 1;
    }
  // A ridge on the diagonal makes the block positive definite.
  for (std::int32_t i = 1; i <= F; ++i) {
    zav::iod::fixed_block_add(b, i, i, 0.5);
    diag[static_cast<std::size_t>(i)] += 0.5;
  }
  // The lists start at 20 elements per equation, not at F^2 / 200.
  EXPECT_LE(b.store.MAXZHZ, 20 * F);
  zav::iod::FIX_BLOCK_FACTOR(run, b, 0);
  EXPECT_EQ(b.nze, F + 2 * herds);
  EXPECT_EQ(b.rank, F);
  // b = A x for x(h) = 1 + h % 5, x(sex 1) = 2, x(sex 2) = -1.
  std::vector<double> x(static_cast<std::size_t>(F) + 1), rhs(static_cast<std::size_t>(F));
  for (std::int32_t h = 1; h <= herds; ++h) x[static_cast<std::size_t>(h)] = 1 + h % 5;
  x[static_cast<std::size_t>(herds + 1)] = 2;
  x[static_cast<std::size_t>(herds + 2)] = -1;
  for (std::int32_t i = 1; i <= F; ++i)
    rhs[static_cast<std::size_t>(i - 1)] =
        diag[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t h = 1; h <= herds; ++h) {
      const double p = pair[static_cast<std::size_t>(s)][static_cast<std::size_t>(h)];
      rhs[static_cast<std::size_t>(h - 1)] += p * x[static_cast<std::size_t>(herds + s)];
      rhs[static_cast<std::size_t>(herds + s - 1)] += p * x[static_cast<std::size_t>(h)];
    }
  const std::vector<double> got = solve(b, rhs);
  double worst = 0;
  for (std::int32_t i = 1; i <= F; ++i)
    worst = std::max(
        worst, std::fabs(got[static_cast<std::size_t>(i - 1)] - x[static_cast<std::size_t>(i)]));
  EXPECT_LT(worst, 1e-9);
}

}  // namespace
