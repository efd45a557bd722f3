// The numeric tasks of DUVERER (40, 50, 54, 55, 56, 61) on the whole road
// from the ordering, with small panel and block sizes, against dense
// results.
#include <gtest/gtest.h>

#include "duverer_fixture.h"
#include "kernel_fixture.h"
#include "sparse/snldl/state/snldl_params.h"

namespace zav::snldl::test {
namespace {

double rel(const std::vector<double>& x, const std::vector<double>& ref) {
  return zav::test::max_relative_difference(x, ref);
}

struct Road {
  const char* name;
  int method, panel, block, split;
};

class FullRank : public ::testing::TestWithParam<Road> {};

TEST_P(FullRank, TasksAgreeWithDense) {
  const Road& r = GetParam();
  const zav::test::Dense m = mme_like(70, 31, 0.05, 12);
  DuvererRun run(m, r.panel, r.block, r.method);
  run.set(12, r.split);
  ASSERT_EQ(run.run(task::kNumfac), 0);
  EXPECT_EQ(run.rank, m.n);
  EXPECT_EQ(run.s.phase(), kNumeric);
  const std::vector<double> b = ramp(m.n);
  EXPECT_LT(rel(run.solve(b), zav::test::dense_solve(m, b)), 1e-11);
  EXPECT_EQ(run.status, 0);
  const double ld = dense_logdet(m);
  EXPECT_NEAR(run.logdet(), ld, 1e-11 * std::fabs(ld));
  EXPECT_NEAR(std::log(run.logdet(task::kDet)), ld, 1e-11 * std::fabs(ld));
  std::int32_t rank = 0;
  DuvererArgs g;
  g.rank = &rank;
  DUVERER(run.s, task::kRank, g);
  EXPECT_EQ(rank, m.n);
  EXPECT_LT(rel(run.inverse(), dense_inverse_at(m)), 1e-11);
  EXPECT_EQ(run.s.phase(), kInverse);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, FullRank,
    ::testing::Values(Road{"amd", 1, 2, 2, 2147483647}, Road{"qamd", 2, 3, 2, 2147483647},
                      Road{"amf", 3, 4, 3, 2147483647}, Road{"metis", 0, 2, 2, 2147483647},
                      Road{"split", 1, 2, 2, 2}, Road{"defaults", 1, 256, 256, 2147483647}),
    [](const auto& info) { return std::string(info.param.name); });

// X'X with column 5 = col 2 + col 3 and column 12 = col 4 - col 8 (0-based
// 4 and 11): positive semi-definite of rank N - 2.
zav::test::Dense singular_mme(int n, unsigned seed) {
  const zav::test::Dense base = mme_like(n, seed, 0.12, 5);
  zav::test::Dense x = base;
  for (int i = 0; i < n; ++i) {
    x(i, 4) = x(i, 1) + x(i, 2);
    x(i, 11) = x(i, 3) - x(i, 7);
  }
  return zav::test::cross_product(x);
}

std::vector<int> flagged_equations(DuvererRun& run) {
  Array1<std::int32_t> cout(run.n, 0);
  DuvererArgs g;
  g.n = run.n;
  g.cout = &cout;
  g.status = &run.status;
  DUVERER(run.s, task::kGetC, g);
  EXPECT_EQ(run.status, 0);
  std::vector<int> out;
  for (int i = 1; i <= run.n; ++i)
    if (cout(i) & 1) out.push_back(i - 1);
  return out;
}

TEST(SingularMme, NearZeroPivotRuleGivesTheReducedSystem) {
  const zav::test::Dense m = singular_mme(24, 5);
  std::vector<double> b(m.n, 0.0);
  const std::vector<double> v = ramp(m.n);
  for (int i = 0; i < m.n; ++i)
    for (int j = 0; j < m.n; ++j) b[i] += m(i, j) * v[j];
  for (int panel : {2, 3, 256}) {
    DuvererRun run(m, panel, 2);
    ASSERT_EQ(run.run(task::kNumfac), 0);
    EXPECT_EQ(run.rank, m.n - 2);
    EXPECT_EQ(run.s.ipar(ip::kFlagged), 2);
    const std::vector<int> flagged = flagged_equations(run);
    ASSERT_EQ(flagged.size(), 2u);
    const zav::test::Dense reduced = zav::test::without(m, flagged);
    std::vector<double> rb;
    for (int i = 0; i < m.n; ++i)
      if (i != flagged[0] && i != flagged[1]) rb.push_back(b[i]);
    const std::vector<double> rx = zav::test::dense_solve(reduced, rb);
    const std::vector<double> x = run.solve(b);
    std::vector<double> xr;
    for (int i = 0; i < m.n; ++i) {
      if (i == flagged[0] || i == flagged[1])
        EXPECT_EQ(x[i], 0.0);
      else
        xr.push_back(x[i]);
    }
    EXPECT_LT(rel(xr, rx), 1e-7) << panel;
    const double ld = dense_logdet(reduced);
    EXPECT_NEAR(run.logdet(), ld, 1e-8 * std::fabs(ld));
    // Inverse: the reduced inverse at the other pairs, 0 on the flagged diagonal.
    const std::vector<double> z = run.inverse();
    const std::vector<double> zr = dense_inverse_at(reduced);
    const zav::test::CsrUpper cm = zav::test::to_csr_upper(m);
    const zav::test::CsrUpper cr = zav::test::to_csr_upper(reduced);
    auto is_flagged = [&](int i) { return i == flagged[0] || i == flagged[1]; };
    auto reduced_index = [&](int i) { return i - (i > flagged[0]) - (i > flagged[1]); };
    for (int i = 0; i < m.n; ++i)
      for (int q = cm.ia[i] - 1; q < cm.ia[i + 1] - 1; ++q) {
        const int j = cm.ja[q] - 1;
        if (is_flagged(i) || is_flagged(j)) {
          if (i == j) EXPECT_EQ(z[q], 0.0);
          continue;
        }
        const int ri = reduced_index(i), rj = reduced_index(j);
        int pos = -1;
        for (int k = cr.ia[ri] - 1; k < cr.ia[ri + 1] - 1; ++k)
          if (cr.ja[k] - 1 == rj) pos = k;
        ASSERT_GE(pos, 0);
        EXPECT_NEAR(z[q], zr[pos], 1e-7 * std::fabs(zr[static_cast<std::size_t>(cr.ia[ri] - 1)]));
      }
  }
}

TEST(SingularMme, PlainFactorisationFailsWithoutTheRule) {
  const zav::test::Dense m = singular_mme(16, 8);
  zav::test::Dense z = m;
  for (int j = 0; j < m.n; ++j) z.set_sym(3, j, 0.0);  // an empty equation: pivot exactly 0
  DuvererRun zero(z);
  zero.set(15, 0);
  EXPECT_EQ(zero.run(task::kNumfac), st::kNumericTrouble);
  EXPECT_EQ(zero.s.phase(), kSymbolic);
}

TEST(Constraints, ConstrainedEquationsAreLeftOutEverywhere) {
  const zav::test::Dense m = mme_like(30, 13, 0.1, 6);
  DuvererRun run(m, 2, 2);
  ASSERT_EQ(run.run(task::kSymfac), 0);
  Array1<std::int32_t> cin(m.n, 0);
  cin(4) = 1;
  cin(27) = -1;
  DuvererArgs g = run.matrix();
  g.cin = &cin;
  DUVERER(run.s, task::kNumfac, g);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.rank, m.n);
  EXPECT_EQ(run.s.ipar(ip::kFlagged), 2);
  EXPECT_EQ(flagged_equations(run), (std::vector<int>{3, 26}));
  const std::vector<int> drop{3, 26};
  const zav::test::Dense reduced = zav::test::without(m, drop);
  const std::vector<double> b = ramp(m.n);
  std::vector<double> rb;
  for (int i = 0; i < m.n; ++i)
    if (i != 3 && i != 26) rb.push_back(b[i]);
  const std::vector<double> x = run.solve(b);
  EXPECT_EQ(x[3], 0.0);
  EXPECT_EQ(x[26], 0.0);
  std::vector<double> xr;
  for (int i = 0; i < m.n; ++i)
    if (i != 3 && i != 26) xr.push_back(x[i]);
  EXPECT_LT(rel(xr, zav::test::dense_solve(reduced, rb)), 1e-11);
  const double ld = dense_logdet(reduced);
  // The unit rows add ln 1 = 0.
  EXPECT_NEAR(run.logdet(), ld, 1e-11 * std::fabs(ld));
  const std::vector<double> z = run.inverse();
  const zav::test::CsrUpper cm = zav::test::to_csr_upper(m);
  for (int i = 0; i < m.n; ++i)
    for (int q = cm.ia[i] - 1; q < cm.ia[i + 1] - 1; ++q)
      if (i == 3 || i == 26 || cm.ja[q] == 4 || cm.ja[q] == 27) EXPECT_EQ(z[q], 0.0);
  // Constraints survive a new factorisation of new values (task 40 again).
  run.a(1) *= 2.0;
  ASSERT_EQ(run.run(task::kNumfac), 0);
  EXPECT_EQ(flagged_equations(run), drop);
}

TEST(PhaseRules, AfterTheSelectedInverse) {
  const zav::test::Dense m = mme_like(20, 3, 0.15, 4);
  DuvererRun run(m);
  const std::vector<double> b = ramp(m.n);
  run.inverse();
  ASSERT_EQ(run.s.phase(), kInverse);
  // Task 54 does not refactorise.
  run.logdet(task::kDet);
  EXPECT_EQ(run.status, st::kInvalidStep);
  // Task 50 without the matrix: the factor is cleared, then arguments lack.
  run.solve(b);
  EXPECT_EQ(run.status, st::kMissingArgs);
  EXPECT_EQ(run.s.phase(), kSymbolic);
  // Task 55 with the matrix refactorises.
  run.inverse();
  const double ld = dense_logdet(m);
  EXPECT_NEAR(run.logdet(), ld, 1e-11 * std::fabs(ld));
  EXPECT_EQ(run.status, 0);
  // Task 61 twice: the second clears and refactorises first.
  const std::vector<double> z1 = run.inverse();
  const std::vector<double> z2 = run.inverse();
  EXPECT_EQ(z1, z2);
  // Solve with the matrix after the inverse refactorises too.
  EXPECT_LT(rel(run.solve(b, true), zav::test::dense_solve(m, b)), 1e-11);
}

// The places of the entries are kept for the next factorisation and
// inverse of the same pattern; a pattern that differs in the order of one
// row's entries (the same matrix) must find its own places.
TEST(PhaseRules, KeptPlacesAreOnlyTakenForTheSamePattern) {
  const zav::test::Dense m = mme_like(20, 3, 0.15, 4);
  DuvererRun run(m);
  const std::vector<double> z = run.inverse();
  EXPECT_LT(rel(z, dense_inverse_at(m)), 1e-11);
  EXPECT_EQ(run.inverse(), z);
  std::int32_t row = 1;
  while (run.ia(row + 1) - run.ia(row) < 3) ++row;
  const std::int32_t p = run.ia(row) + 1, q = run.ia(row) + 2;
  std::swap(run.ja(p), run.ja(q));
  std::swap(run.a(p), run.a(q));
  std::vector<double> swapped = z;
  std::swap(swapped[static_cast<std::size_t>(p) - 1], swapped[static_cast<std::size_t>(q) - 1]);
  EXPECT_EQ(run.inverse(), swapped);
  EXPECT_EQ(run.status, 0);
}

// A factorisation of another structure after a new start in the same
// package state (in a GLMM run the fixed part, then the whole model) sizes
// the numeric work for its own structure, not the one kept before.
TEST(PhaseRules, ANewStructureInTheSameStateSizesItsOwnWork) {
  zav::test::Dense small(4);
  for (int i = 0; i < 4; ++i) small(i, i) = 2.0 + i;
  const zav::test::Dense big = mme_like(30, 5, 0.3, 6);
  const auto factorise = [](DuvererRun& r) {
    r.run(task::kInit);
    r.set(10, 2);
    r.set(11, 2);
    for (const std::int32_t t : {task::kOrder, task::kSymfac, task::kNumfac})
      ASSERT_EQ(r.run(t), 0) << t;
  };
  DuvererRun fresh(big);
  factorise(fresh);
  DuvererRun first(small);
  factorise(first);
  DuvererRun second(big);
  std::swap(second.s, first.s);
  factorise(second);
  EXPECT_EQ(second.s.last_symbolic.numeric_work, fresh.s.last_symbolic.numeric_work);
  const std::vector<double> b = ramp(big.n);
  EXPECT_LT(rel(second.solve(b), zav::test::dense_solve(big, b)), 1e-11);
}

TEST(PhaseRules, WrongMatrixAndPatterns) {
  const zav::test::Dense m = mme_like(12, 3, 0.2, 3);
  DuvererRun run(m);
  ASSERT_EQ(run.run(task::kSymfac), 0);
  // Column beyond N: reported (size mismatch), not used.
  Array1<std::int32_t> ja = run.ja;
  ja(2) = 40;
  DuvererArgs g = run.matrix();
  g.ja = &ja;
  DUVERER(run.s, task::kNumfac, g);
  EXPECT_EQ(run.status, st::kSizeMismatch);
  EXPECT_EQ(run.s.phase(), kSymbolic);
  // A row start beyond the stored entries, the total unchanged.
  Array1<std::int32_t> ia = run.ia;
  ia(3) = ia(m.n + 1) + 5;
  g = run.matrix();
  g.ia = &ia;
  DUVERER(run.s, task::kNumfac, g);
  EXPECT_EQ(run.status, st::kSizeMismatch);
  // Another N.
  g = run.matrix();
  g.n = m.n - 1;
  DUVERER(run.s, task::kNumfac, g);
  EXPECT_EQ(run.status, st::kAbnormalArgs);
  // Cholesky factor: no selected inverse.
  run.set(19, 1);
  ASSERT_EQ(run.run(task::kNumfac), 0);
  const std::vector<double> b = ramp(m.n);
  EXPECT_LT(rel(run.solve(b), zav::test::dense_solve(m, b)), 1e-11);
  EXPECT_NEAR(run.logdet(), dense_logdet(m), 1e-11 * std::fabs(dense_logdet(m)));
  run.run(task::kSpinv);
  EXPECT_EQ(run.status, st::kFactorType);
  // Log-determinant during the factorisation.
  DuvererRun l(m);
  l.set(14, 1);
  ASSERT_EQ(l.run(task::kNumfac), 0);
  EXPECT_NEAR(l.s.rpar(rp::kLogdet), dense_logdet(m), 1e-11 * std::fabs(dense_logdet(m)));
}

}  // namespace
}  // namespace zav::snldl::test
