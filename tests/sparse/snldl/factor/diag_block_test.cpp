#include "sparse/snldl/factor/diag_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sparse/snldl/dense/blas.h"
#include "sparse/snldl/factor/panel_index.h"
#include "tests/sparse/snldl/layout_helper.h"

namespace zav::snldl {
namespace {

constexpr double kTau = 9.99999993922529e-09;
constexpr double kRho = 9.999999717180685e-10;

std::vector<double> column_major(const zav::test::Dense& m) {
  std::vector<double> a(static_cast<std::size_t>(m.n) * m.n);
  for (int j = 0; j < m.n; ++j)
    for (int i = 0; i < m.n; ++i) a[static_cast<std::size_t>(j) * m.n + i] = m(i, j);
  return a;
}

std::vector<double> to_panels(const zav::test::Dense& m, int t) {
  const int h = static_cast<int>(panel_count(m.n, t));
  std::vector<double> s(static_cast<std::size_t>(t) * t * h * (h + 1) / 2, 0.0);
  for (int j = 0; j < m.n; ++j)
    for (int i = j; i < m.n; ++i) s[panel_place(h, t, i + 1, j + 1)] = m(i, j);
  return s;
}

double panel_at(const std::vector<double>& s, int n, int t, int i, int j) {
  return s[panel_place(panel_count(n, t), t, i + 1, j + 1)];
}

struct Path {
  const char* name;
  int b;  // block size of the dense path (0: panel path)
  int t;  // panel size of the panel path
};

class DiagBlockPaths : public ::testing::TestWithParam<Path> {};

// Factorises m on one path; returns the lower triangle as a dense matrix.
zav::test::Dense run(const Path& p, const zav::test::Dense& m, std::int32_t& count,
                     std::vector<std::int32_t>& flags) {
  const int n = m.n;
  std::vector<double> g(n);
  flags.assign(n, 0);
  zav::test::Dense out(n);
  if (p.b > 0) {
    std::vector<double> a = column_major(m);
    snldl_block_diagonal(n, a.data(), g.data());
    snldl_kachman_dense(n, a.data(), n, kTau, kRho, count, g.data(), flags.data(), p.b);
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) out(i, j) = a[static_cast<std::size_t>(j) * n + i];
  } else {
    std::vector<double> s = to_panels(m, p.t);
    const int h = static_cast<int>(panel_count(n, p.t));
    snldl_panel_diagonal(n, s.data(), g.data(), h, p.t);
    count = 0;
    snldl_kachman_panel(n, s.data(), p.t, h, kTau, kRho, count, g.data(), flags.data());
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) out(i, j) = panel_at(s, n, p.t, i, j);
  }
  return out;
}

TEST_P(DiagBlockPaths, PositiveDefiniteGivesTheCholeskyFactor) {
  const zav::test::Dense m = zav::snldl::test::mme_like(11, 7, 1.0);
  std::vector<double> ref = column_major(m);
  ASSERT_EQ(blas::dpotrf('L', m.n, ref.data(), m.n), 0);
  std::int32_t count = -5;
  std::vector<std::int32_t> flags;
  const zav::test::Dense l = run(GetParam(), m, count, flags);
  EXPECT_EQ(count, 0);
  for (int j = 0; j < m.n; ++j) {
    EXPECT_EQ(flags[j], 0);
    for (int i = j; i < m.n; ++i)
      EXPECT_NEAR(l(i, j), ref[static_cast<std::size_t>(j) * m.n + i], 1e-12);
  }
}

TEST_P(DiagBlockPaths, DependentColumnIsReplacedAndFlagged) {
  // Column 4 (0-based 3) repeats column 1; columns after it stay regular.
  zav::test::Dense m = zav::snldl::test::mme_like(9, 3, 1.0);
  for (int i = 0; i < m.n; ++i) m.set_sym(i, 3, m(i, 1));
  m(3, 3) = m(1, 1);
  std::int32_t count = 0;
  std::vector<std::int32_t> flags;
  const zav::test::Dense l = run(GetParam(), m, count, flags);
  EXPECT_EQ(count, 1);
  for (int j = 0; j < m.n; ++j) EXPECT_EQ(flags[j], j == 3 ? -1 : 0) << j;
  EXPECT_EQ(l(3, 3), 1.0);
  for (int i = 4; i < m.n && GetParam().b != 0 && (GetParam().b <= 1 || GetParam().b >= m.n); ++i)
    EXPECT_EQ(l(i, 3), 0.0);
  // The factor of the other equations is the Cholesky factor of the matrix
  // without equation 4: L L' restricted to them reproduces m.
  for (int i = 0; i < m.n; ++i)
    for (int j = 0; j <= i; ++j) {
      if (i == 3 || j == 3) continue;
      double s = 0;
      for (int k = 0; k <= j; ++k)
        if (k != 3) s += l(i, k) * l(j, k);
      EXPECT_NEAR(s, m(i, j), 1e-10) << i << "," << j;
    }
}

INSTANTIATE_TEST_SUITE_P(All, DiagBlockPaths,
                         ::testing::Values(Path{"unblocked", 1, 0}, Path{"blocked", 3, 0},
                                           Path{"wide_block", 50, 0}, Path{"panel", 0, 4},
                                           Path{"panel_one", 0, 1}, Path{"panel_wide", 0, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KachmanRule, ComparisonsAreStrict) {
  struct Case {
    double g, d, expect_flag;
  };
  // One column: s = 0, so p = d. g <= tau rejects; p = g*rho exactly rejects.
  const double g_big = 4.0;
  const Case cases[] = {
      {kTau, kTau, -1},           // g equal to tau
      {kTau * 0.5, 1.0, -1},      // g below tau, large d
      {g_big, g_big * kRho, -1},  // p exactly g * rho
      {g_big, g_big * kRho * 1.0000001, 0},
      {-1.0, -1.0, -1},  // negative diagonal replaced, not an error
      {std::nan(""), 1.0, -1},
  };
  for (const Case& c : cases) {
    double a = c.d;
    std::int32_t count = 0, flag = 0;
    snldl_kachman_dense(1, &a, 1, kTau, kRho, count, &c.g, &flag, 256);
    EXPECT_EQ(flag, c.expect_flag) << c.g << " " << c.d;
    EXPECT_EQ(count, c.expect_flag != 0 ? 1 : 0);
    EXPECT_EQ(a, c.expect_flag != 0 ? 1.0 : std::sqrt(c.d));
  }
}

TEST(KachmanRule, UsesTheSavedDiagonalNotTheCurrentOne) {
  // d after earlier updates is small relative to G: rejected although d > tau.
  double a = 1e-7;
  const double g = 1000.0;
  std::int32_t count = 0, flag = 0;
  snldl_kachman_dense(1, &a, 1, kTau, kRho, count, &g, &flag, 1);
  EXPECT_EQ(flag, -1);
  a = 2e-6;
  flag = 0;
  snldl_kachman_dense(1, &a, 1, kTau, kRho, count, &g, &flag, 1);
  EXPECT_EQ(flag, 0);
}

// A dependent column (p = 0) and a negative pivot are both replaced; only
// the negative one is counted apart, with its pivot position, on every path.
TEST(KachmanRule, CountsNegativePivotsApartFromDependencies) {
  zav::test::Dense m(4);
  m.set_sym(0, 0, 4.0);
  m.set_sym(1, 0, 2.0);
  m.set_sym(1, 1, 1.0);  // 1 - (2/2)^2 = 0: dependent on column 1
  m.set_sym(2, 2, 1.0);
  m.set_sym(3, 2, 2.0);
  m.set_sym(3, 3, 1.0);  // 1 - 2^2 = -3: negative
  for (const int b : {0, 1, 2, 256}) {
    SCOPED_TRACE(b);
    std::vector<double> g(4);
    std::vector<std::int32_t> flags(4, 0);
    std::int32_t count = 0;
    NegativePivots neg;
    if (b > 0) {
      std::vector<double> a = column_major(m);
      snldl_block_diagonal(4, a.data(), g.data());
      snldl_kachman_dense(4, a.data(), 4, kTau, kRho, count, g.data(), flags.data(), b, &neg, 11);
    } else {
      std::vector<double> s = to_panels(m, 2);
      snldl_panel_diagonal(4, s.data(), g.data(), 2, 2);
      snldl_kachman_panel(4, s.data(), 2, 2, kTau, kRho, count, g.data(), flags.data(), &neg, 11);
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flags, (std::vector<std::int32_t>{0, -1, 0, -1}));
    EXPECT_EQ(neg.count, 1);
    EXPECT_EQ(neg.first, 14);
  }
}

TEST(CholPanel, SingularBlockReturnsTheFailingMinor) {
  zav::test::Dense m = zav::snldl::test::mme_like(7, 5, 1.0);
  for (int i = 0; i < m.n; ++i) m.set_sym(i, 5, 0.0);
  std::vector<double> s = to_panels(m, 3);
  // Column 6 lies in the second panel as its third column.
  EXPECT_EQ(snldl_chol_panel(m.n, s.data(), 3, 3), 3);
  const zav::test::Dense pd = zav::snldl::test::mme_like(7, 5, 1.0);
  s = to_panels(pd, 3);
  EXPECT_EQ(snldl_chol_panel(pd.n, s.data(), 3, 3), 0);
  std::vector<double> ref = column_major(pd);
  ASSERT_EQ(blas::dpotrf('L', pd.n, ref.data(), pd.n), 0);
  for (int j = 0; j < pd.n; ++j)
    for (int i = j; i < pd.n; ++i)
      EXPECT_NEAR(panel_at(s, pd.n, 3, i, j), ref[static_cast<std::size_t>(j) * pd.n + i], 1e-12);
}

}  // namespace
}  // namespace zav::snldl
