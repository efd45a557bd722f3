/*
 * Compares the numeric steps of the sparse LDL' solver with dense linear algebra on small
 * symmetric matrices. symbolic_state supplies a state as the symbolic phase leaves it, and the
 * steps change that state through its StateRefs, so results come back both as arguments and in the
 * 1-based parameters ip and rp. Order matters: a solve is accepted only after SNLDL_NUMFAC has
 * succeeded, and once snldl_spinv has formed the selected inverse, the solve and the log
 * determinant are refused.
 */
#include "sparse/snldl/phases.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kernel_fixture.h"
#include "state_fixture.h"
#include "sparse/snldl/snldl_files.h"
#include "test_util.h"

namespace zav::snldl::test {
namespace {

std::vector<double> dense_inverse_at(const zav::test::Dense& m, const zav::test::CsrUpper& csr) {
  std::vector<double> e(static_cast<std::size_t>(m.n) * m.n, 0.0);
  for (int i = 0; i < m.n; ++i) e[static_cast<std::size_t>(i) * m.n + i] = 1.0;
  const std::vector<double> x = zav::test::dense_solve(m, e);
  std::vector<double> out;
  for (int i = 0; i < csr.n; ++i)
    for (int q = csr.ia[i] - 1; q < csr.ia[i + 1] - 1; ++q)
      out.push_back(x[static_cast<std::size_t>(csr.ja[q] - 1) * m.n + i]);
  return out;
}

TEST(Phases, FactoriseSolveLogdetAndInverseAgreeWithDense) {
  const zav::test::Dense m = mme_like(45, 17, 0.07, 9);
  auto s = symbolic_state(m, 2, 2);
  StateRefs st = s->refs();
  std::int32_t rank = 0;
  s->ip(14) = 1;
  ASSERT_EQ(SNLDL_NUMFAC(st, m.n, s->csr.ia, s->csr.ja, s->csr.a, rank), 0);
  EXPECT_EQ(rank, m.n);
  EXPECT_EQ(s->ip(1), kPhaseFactor);
  EXPECT_EQ(s->ip(51), m.n);
  EXPECT_EQ(s->ip(53), 0);
  EXPECT_GT(s->ip(49), 0);
  EXPECT_NEAR(s->rp(41), dense_logdet(m), 1e-10 * std::fabs(dense_logdet(m)));
  const std::vector<double> b = ramp(m.n);
  std::vector<double> x(m.n);
  ASSERT_EQ(snldl_solve(st, b, x), 0);
  EXPECT_LT(zav::test::max_relative_difference(x, zav::test::dense_solve(m, b)), 1e-11);
  double ld = 0;
  ASSERT_EQ(snldl_factor_logdet(st, ld), 0);
  // Exact equality, unlike the tolerance against the dense value: the call must return the same
  // number the factorisation left in rp(41).
  EXPECT_EQ(ld, s->rp(41));
  // snldl_spinv overwrites the values it is given with elements of the inverse, so it gets a copy
  // and s->csr keeps the matrix.
  std::vector<double> a = s->csr.a;
  ASSERT_EQ(snldl_spinv(st, m.n, s->csr.ia, s->csr.ja, a), 0);
  EXPECT_EQ(s->ip(1), kPhaseInverse);
  EXPECT_LT(zav::test::max_relative_difference(a, dense_inverse_at(m, s->csr)), 1e-11);
  EXPECT_EQ(snldl_solve(st, b, x), kStatusBadStep);
  EXPECT_EQ(snldl_factor_logdet(st, ld), kStatusBadStep);
}

TEST(Phases, ArgumentAndStepChecks) {
  const zav::test::Dense m = mme_like(8, 2, 0.3);
  auto s = symbolic_state(m, 2, 2);
  StateRefs st = s->refs();
  std::int32_t rank = -1;
  std::vector<double> x(m.n), b(m.n, 1.0), longer(m.n + 1, 1.0);
  EXPECT_EQ(snldl_solve(st, b, x), kStatusBadStep);
  std::vector<std::int32_t> ia = s->csr.ia;
  // The last row start now promises one element more than ja and a hold.
  ia.back() += 1;
  EXPECT_EQ(SNLDL_NUMFAC(st, m.n, ia, s->csr.ja, s->csr.a, rank), kStatusBadArguments);
  EXPECT_EQ(SNLDL_NUMFAC(st, m.n - 1, s->csr.ia, s->csr.ja, s->csr.a, rank), kStatusBadArguments);
  std::vector<std::int32_t> ja = s->csr.ja;
  ja[1] = m.n + 3;  // a column number outside 1..N is reported
  EXPECT_EQ(SNLDL_NUMFAC(st, m.n, s->csr.ia, ja, s->csr.a, rank), kStatusSizeMismatch);
  // The refused calls must neither move the phase nor write rank, which still has its starting -1.
  // The valid call below relies on the state still being at the symbolic phase.
  EXPECT_EQ(s->ip(1), kPhaseSymbolic);
  EXPECT_EQ(rank, -1);
  ASSERT_EQ(SNLDL_NUMFAC(st, m.n, s->csr.ia, s->csr.ja, s->csr.a, rank), 0);
  // The fill of -3 would reveal a write to the output: a right-hand side of N + 1 elements has to
  // be refused before the solution is touched.
  std::vector<double> keep(m.n, -3.0);
  EXPECT_EQ(snldl_solve(st, longer, keep), kStatusBadArguments);
  EXPECT_EQ(keep, std::vector<double>(m.n, -3.0));
  // The factor exists by now, so the refusal below comes from this parameter and not from the step
  // check.
  s->ip(19) = 1;
  std::vector<double> a = s->csr.a;
  EXPECT_EQ(snldl_spinv(st, m.n, s->csr.ia, s->csr.ja, a), kStatusFactorType);
}

TEST(Phases, SingularSystemFlagsAndConstraints) {
  zav::test::Dense m = mme_like(20, 4, 0.2, 5);
  for (int j = 0; j < m.n; ++j) m.set_sym(7, j, 0.0);  // an empty equation
  auto s = symbolic_state(m, 3, 2);
  StateRefs st = s->refs();
  std::int32_t rank = 0;
  ASSERT_EQ(SNLDL_NUMFAC(st, m.n, s->csr.ia, s->csr.ja, s->csr.a, rank), 0);
  // Of 20 equations one is empty, so the rank is 19 and ip(53) counts one flagged equation.
  EXPECT_EQ(rank, m.n - 1);
  EXPECT_EQ(s->ip(53), 1);
  std::vector<double> a = s->csr.a;
  ASSERT_EQ(snldl_spinv(st, m.n, s->csr.ia, s->csr.ja, a), 0);
  const zav::test::Dense reduced = zav::test::without(m, {7});
  const zav::test::CsrUpper rc = zav::test::to_csr_upper(reduced);
  const std::vector<double> zr = dense_inverse_at(reduced, rc);
  // Row 8 holds only its diagonal: inverse 0 there, the reduced inverse elsewhere.
  std::vector<double> az;
  // Removing equation 8 shifts the later numbers down by one but keeps their order. Skipping its
  // single stored element therefore leaves az in the same sequence as zr, and the two can be
  // compared directly.
  for (int i = 0; i < m.n; ++i)
    for (int q = s->csr.ia[i] - 1; q < s->csr.ia[i + 1] - 1; ++q) {
      if (i == 7) EXPECT_EQ(a[q], 0.0);
      else az.push_back(a[q]);
    }
  EXPECT_LT(zav::test::max_relative_difference(az, zr), 1e-11);

  // The same matrix with equation 8 as a user constraint runs the plain
  // factorisation: rank N, one flagged equation, its solution 0.
  auto c = symbolic_state(m, 3, 2);
  c->lay->eqflag(8) = 1;
  c->ip(2) = 1;
  StateRefs ct = c->refs();
  ASSERT_EQ(SNLDL_NUMFAC(ct, m.n, c->csr.ia, c->csr.ja, c->csr.a, rank), 0);
  EXPECT_EQ(rank, m.n);
  EXPECT_EQ(c->ip(53), 1);
  const std::vector<double> b = ramp(m.n);
  std::vector<double> x(m.n);
  ASSERT_EQ(snldl_solve(ct, b, x), 0);
  EXPECT_EQ(x[7], 0.0);
  // Without the rule the empty equation makes the plain factorisation fail.
  auto p = symbolic_state(m, 3, 2);
  p->ip(15) = 0;
  StateRefs pt = p->refs();
  EXPECT_EQ(SNLDL_NUMFAC(pt, m.n, p->csr.ia, p->csr.ja, p->csr.a, rank), kStatusNumfacTrouble);
  // A failed factorisation does not advance the phase.
  EXPECT_EQ(p->ip(1), kPhaseSymbolic);
}

}  // namespace
}  // namespace zav::snldl::test
