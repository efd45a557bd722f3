#include "sparse/snldl/factor/numfac_kernel.h"

#include <gtest/gtest.h>

#include "tests/sparse/snldl/kernel_fixture.h"

namespace zav::snldl::test {
namespace {

struct Shape {
  const char* name;
  int n;
  double density;
  int dense_tail;
  int t, block, max_width;
};

class NumfacShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(NumfacShapes, SolveAndLogdetAgreeWithDense) {
  const Shape& sh = GetParam();
  const zav::test::Dense m = mme_like(sh.n, 11 + sh.n, sh.density, sh.dense_tail);
  const std::vector<double> b = ramp(sh.n);
  const std::vector<double> ref = zav::test::dense_solve(m, b);
  for (bool kachman : {true, false})
    for (bool ldl : {true, false}) {
      Factored fa = factorise(m, sh.t, sh.block, kachman, ldl, sh.max_width);
      ASSERT_EQ(fa.res.status, 0);
      EXPECT_EQ(fa.res.rank, sh.n);
      for (int j = 1; j <= sh.n; ++j) EXPECT_EQ(fa.lay->eqflag(j), 0);
      EXPECT_LT(zav::test::max_relative_difference(solve(fa, b), ref), 1e-11) << kachman << ldl;
      EXPECT_NEAR(logdet(fa), dense_logdet(m), 1e-9 * std::fabs(dense_logdet(m)) + 1e-10);
    }
}

INSTANTIATE_TEST_SUITE_P(All, NumfacShapes,
                         ::testing::Values(Shape{"diagonal", 6, 0.0, 0, 2, 2, 1 << 30},
                                           Shape{"sparse_root_panels", 40, 0.08, 9, 2, 2, 1 << 30},
                                           Shape{"split_supernodes", 40, 0.08, 9, 3, 2, 2},
                                           Shape{"single_columns", 40, 0.1, 0, 2, 2, 1},
                                           Shape{"dense", 13, 1.0, 0, 4, 3, 1 << 30},
                                           Shape{"dense_panel_one", 7, 1.0, 0, 1, 1, 1 << 30},
                                           Shape{"default_sizes", 60, 0.05, 12, 256, 256, 1 << 30},
                                           Shape{"larger", 150, 0.03, 20, 8, 4, 1 << 30}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Numfac, FactorTypesStoreLjjOrItsSquare) {
  const zav::test::Dense m = mme_like(20, 4, 0.2, 5);
  Factored chol = factorise(m, 2, 2, true, false);
  Factored ldl = factorise(m, 2, 2, true, true);
  for (int j = 1; j <= m.n; ++j) {
    const double l = chol.lay->lnz.data()[diagonal_place(chol.lay->ref(), j)];
    const double d = ldl.lay->lnz.data()[diagonal_place(ldl.lay->ref(), j)];
    EXPECT_NEAR(d, l * l, 1e-12 * d);
  }
}

// Equations 5 and 12 (0-based 4, 11) are sums of earlier ones, or, with
// delta > 0, nearly so.
zav::test::Dense singular(int n, unsigned seed, double delta = 0.0) {
  zav::test::Dense base = mme_like(n, seed, 0.15, 6);
  // m = X' X with X having dependent columns: build from base's Cholesky-ish
  // rows by making column 4 = col 1 + col 2 and column 11 = col 3 - col 7.
  zav::test::Dense x(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) x(i, j) = base(i, j);
  for (int i = 0; i < n; ++i) {
    x(i, 4) = x(i, 1) + x(i, 2) + delta * (i % 3 - 1);
    x(i, 11) = x(i, 3) - x(i, 7) + delta * (i % 2);
  }
  return zav::test::cross_product(x);
}

// The solution of m x = b and the log-determinant with equations 5 and 12
// left out, and x 0 at both.
struct WithoutFiveAndTwelve {
  std::vector<double> x;
  double logdet;
};
WithoutFiveAndTwelve without_five_and_twelve(const zav::test::Dense& m,
                                             const std::vector<double>& b) {
  const zav::test::Dense reduced = zav::test::without(m, {4, 11});
  std::vector<double> rb;
  for (int i = 0; i < m.n; ++i)
    if (i != 4 && i != 11) rb.push_back(b[i]);
  const std::vector<double> rx = zav::test::dense_solve(reduced, rb);
  std::vector<double> x(static_cast<std::size_t>(m.n), 0.0);
  for (int i = 0, k = 0; i < m.n; ++i)
    if (i != 4 && i != 11) x[i] = rx[k++];
  return {x, dense_logdet(reduced)};
}

TEST(Numfac, SingularSystemFlagsTheLaterDependentEquations) {
  const zav::test::Dense m = singular(18, 3);
  const std::vector<double> b = [&] {
    // A consistent right-hand side: m times a vector.
    std::vector<double> v = ramp(m.n), r(m.n, 0.0);
    for (int i = 0; i < m.n; ++i)
      for (int j = 0; j < m.n; ++j) r[i] += m(i, j) * v[j];
    return r;
  }();
  const WithoutFiveAndTwelve ref = without_five_and_twelve(m, b);
  for (int t : {2, 5, 256})
    for (int block : {1, 2, 256}) {
      Factored fa = factorise(m, t, block);
      EXPECT_EQ(fa.res.rank, m.n - 2);
      for (int j = 1; j <= m.n; ++j) EXPECT_EQ(fa.lay->eqflag(j) != 0, j == 5 || j == 12) << j;
      const std::vector<double> x = solve(fa, b);
      EXPECT_EQ(x[4], 0.0);
      EXPECT_EQ(x[11], 0.0);
      EXPECT_LT(zav::test::max_relative_difference(x, ref.x), 1e-8) << t << " " << block;
      EXPECT_NEAR(logdet(fa), ref.logdet, 1e-7 * std::fabs(ref.logdet));
    }
}

// The rule measures a pivot against its column's diagonal in the matrix,
// so a dependent equation is flagged whatever the supernode partition and
// the scale of the matrix: at 3e12 the rounding residue of a dependent
// column (about 1e-3) is far above the absolute threshold. Measured against
// the diagonal left by the earlier supernodes (a single column against its
// own updated diagonal), the residue of equation 5 passed the rule at every
// width.
TEST(Numfac, DependentEquationsAreFlaggedAtAnyScaleAndSupernodeWidth) {
  zav::test::Dense m = singular(18, 3);
  for (int i = 0; i < m.n; ++i)
    for (int j = 0; j < m.n; ++j) m(i, j) *= 3e12;
  for (int width : {1, 2, 3, 1 << 30}) {
    Factored fa = factorise(m, 256, 256, true, true, width);
    EXPECT_EQ(fa.res.rank, m.n - 2) << width;
    for (int j = 1; j <= m.n; ++j)
      EXPECT_EQ(fa.lay->eqflag(j) != 0, j == 5 || j == 12) << width << " " << j;
  }
}

// A rejected pivot takes no part in the factorisation of the later
// equations, as its zeroed column in SPFAC: with equations 5 and 12 nearly
// dependent and a relative factor that rejects them, the factor is that of
// the matrix without them, on every path (single columns, dense blocks in
// and out of column blocks, panel-stored roots). The rows below a rejected
// pivot's diagonal block were kept and went into the later pivots.
TEST(Numfac, RejectedPivotsTakeNoPartInTheLaterEquations) {
  const zav::test::Dense m = singular(18, 3, 0.01);
  const std::vector<double> b = ramp(m.n);
  const WithoutFiveAndTwelve ref = without_five_and_twelve(m, b);
  for (int width : {1, 2, 3, 1 << 30})
    for (int t : {2, 5, 256})
      for (int block : {1, 2, 256}) {
        Factored fa = factorise(m, t, block, true, true, width, {}, 1e-3);
        ASSERT_EQ(fa.res.rank, m.n - 2) << width << " " << t << " " << block;
        for (int j = 1; j <= m.n; ++j) EXPECT_EQ(fa.lay->eqflag(j) != 0, j == 5 || j == 12) << j;
        EXPECT_LT(zav::test::max_relative_difference(solve(fa, b), ref.x), 1e-9)
            << width << " " << t << " " << block;
        EXPECT_NEAR(logdet(fa), ref.logdet, 1e-10 * std::fabs(ref.logdet));
      }
}

// The pivot of a positive definite but ill-conditioned pair, 5e-10 of its
// diagonal, is far above what rounding leaves of a dependent equation and
// is accepted; at 1e-11 of its diagonal, or 0, the second equation is taken
// as dependent. The relative factor 1e-9 rejected the first pair too.
TEST(Numfac, IllConditionedPivotIsAcceptedAndADependencyIsNot) {
  for (const auto& [gap, rank] : {std::pair{5e-10, 2}, {1e-11, 1}, {0.0, 1}}) {
    zav::test::Dense m(2);
    const double c = std::sqrt(1.0 - gap);
    m(0, 0) = m(1, 1) = 1.0;
    m(0, 1) = m(1, 0) = c;
    for (int width : {1, 2}) {
      Factored fa = factorise(m, 256, 256, true, true, width);
      EXPECT_EQ(fa.res.rank, rank) << gap << " " << width;
    }
  }
}

// Equations recorded in other units: every diagonal below the absolute
// threshold. Alone the rule takes them all as dependent; with the columns'
// scales it accepts them on every path (single columns, dense blocks in and
// out of column blocks, panel-stored roots) and flags the one empty
// equation, which no scale accepts.
TEST(Numfac, TheAbsoluteThresholdFollowsTheColumnsScales) {
  zav::test::Dense m = mme_like(16, 5, 0.2, 4);
  double largest = 0;
  for (int i = 0; i < m.n; ++i)
    for (int j = 0; j < m.n; ++j) largest = std::max(largest, std::fabs(m(i, j) *= 1e-12));
  for (int j = 0; j < m.n; ++j) m.set_sym(9, j, 0.0);
  const std::vector<double> scale(static_cast<std::size_t>(m.n) + 1, largest);
  for (int width : {1, 2, 1 << 30})
    for (int t : {2, 256})
      for (int block : {1, 256}) {
        EXPECT_LT(factorise(m, t, block, true, true, width).res.rank, 2) << width;
        Factored fa = factorise(m, t, block, true, true, width, {}, kDefaultRelPivot, scale);
        EXPECT_EQ(fa.res.rank, m.n - 1) << width << " " << t << " " << block;
        EXPECT_NE(fa.lay->eqflag(10), 0);
      }
}

TEST(Numfac, ZeroEquationIsFlaggedByTheRuleAndFailsThePlainVariant) {
  zav::test::Dense m = mme_like(10, 9, 0.3, 3);
  for (int j = 0; j < m.n; ++j) m.set_sym(6, j, 0.0);
  Factored fa = factorise(m, 2, 2, true);
  EXPECT_EQ(fa.res.rank, 9);
  EXPECT_NE(fa.lay->eqflag(7), 0);
  Factored plain = factorise(m, 2, 2, false);
  EXPECT_GT(plain.res.status, 0);
}

TEST(Numfac, ConstrainedEquationsLoadAsUnitRows) {
  const zav::test::Dense m = mme_like(16, 5, 0.2, 4);
  Factored fa = factorise(m, 2, 2, false, true, 1 << 30, {2, 13});
  EXPECT_EQ(fa.res.status, 0);
  EXPECT_EQ(fa.res.rank, m.n);
  const std::vector<double> b = ramp(m.n);
  const std::vector<double> x = solve(fa, b);
  EXPECT_EQ(x[2], 0.0);
  EXPECT_EQ(x[13], 0.0);
  std::vector<double> rb, xr;
  for (int i = 0; i < m.n; ++i)
    if (i != 2 && i != 13) {
      rb.push_back(b[i]);
      xr.push_back(x[i]);
    }
  EXPECT_LT(zav::test::max_relative_difference(
                xr, zav::test::dense_solve(zav::test::without(m, {2, 13}), rb)),
            1e-11);
}

TEST(Numfac, EntryWithoutPlaceOrBadColumnIsReported) {
  const zav::test::Dense m = mme_like(8, 1, 0.0);  // diagonal: no rows below
  auto lay = make_layout(m, 2);
  zav::test::CsrUpper csr = zav::test::to_csr_upper(m);
  FactorRef f = lay->ref();
  std::vector<std::int32_t> ja = csr.ja;
  ja[2] = 5;  // row 3 now claims (3,5), which the diagonal factor has no place for
  EXPECT_EQ(snldl_load_matrix(f, csr.ia, ja, csr.a, lay->iperm), 1);
  ja = csr.ja;
  ja[2] = 9;  // column beyond N
  EXPECT_EQ(snldl_load_matrix(f, csr.ia, ja, csr.a, lay->iperm), 1);
  ja[2] = 0;
  EXPECT_EQ(snldl_load_matrix(f, csr.ia, ja, csr.a, lay->iperm), 1);
}

// The caller's numbering differs from the pivot order, both triangles are
// given and some places twice (a wrong value first): the load leaves the
// factor storage exactly as the upper triangle in pivot order does.
TEST(Numfac, LoadPlacesEveryEntryAsInPivotOrder) {
  const zav::test::Dense m = mme_like(18, 3, 0.3, 4);
  auto direct = make_layout(m, 2);
  const zav::test::CsrUpper csr = zav::test::to_csr_upper(m);
  FactorRef fd = direct->ref();
  ASSERT_EQ(snldl_load_matrix(fd, csr.ia, csr.ja, csr.a, direct->iperm), 0);

  auto lay = make_layout(m, 2);
  const int n = m.n;
  // A permutation: caller's equation i sits at pivot position iperm(i).
  std::vector<int> pos(n);
  for (int i = 0; i < n; ++i) pos[i] = (5 * i + 3) % n;  // 5 and 18 are coprime
  for (int i = 1; i <= n; ++i) lay->iperm(i) = pos[i - 1] + 1;
  std::vector<std::int32_t> ia{1}, ja;
  std::vector<double> a;
  for (int i = 0; i < n; ++i) {
    bool first = true;
    for (int j = 0; j < n; ++j) {
      const double v = m(pos[i], pos[j]);
      if (v == 0.0 && i != j) continue;
      if (first) {  // a wrong value for the place, overwritten below
        ja.push_back(j + 1);
        a.push_back(-99.0);
        first = false;
      }
      ja.push_back(j + 1);
      a.push_back(v);
    }
    ia.push_back(static_cast<std::int32_t>(ja.size()) + 1);
  }
  FactorRef f = lay->ref();
  std::vector<std::int64_t> posmap(ja.size());
  ASSERT_EQ(snldl_load_matrix(f, ia, ja, a, lay->iperm, posmap), 0);
  for (std::int64_t k = 1; k <= direct->lnz.size(); ++k) EXPECT_EQ(lay->lnz(k), direct->lnz(k));
  for (std::size_t k = 0; k < ja.size(); ++k)
    if (a[k] != -99.0) EXPECT_EQ(lay->lnz(posmap[k]), a[k]);
}

// Two separate dense blocks are two panel-stored roots; an entry that ties
// the first to a row of the second has no place in the first root.
TEST(Numfac, EntryBeyondAPanelStoredRootIsReported) {
  zav::test::Dense m(6);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      if (i / 3 == j / 3) m(i, j) = i == j ? 4.0 : 1.0;
  auto lay = make_layout(m, 2);
  ASSERT_EQ(lay->nsuper, 2);
  zav::test::CsrUpper csr = zav::test::to_csr_upper(m);
  csr.ja[1] = 5;  // row 1 claims (1,5) instead of (1,2)
  FactorRef f = lay->ref();
  EXPECT_EQ(snldl_load_matrix(f, csr.ia, csr.ja, csr.a, lay->iperm), 1);
}

}  // namespace
}  // namespace zav::snldl::test
