// Normal, gamma and exponential deviates of both streams: the FL tables
// against their definitions, the draw order the routines fix, and seeded
// moment and Kolmogorov-Smirnov tests of the distributions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/memory/array1.h"
#include "common/numeric/normal_dist.h"
#include "common/random/combined_deviates.h"
#include "common/random/entry_points.h"
#include "common/random/fl_normal.h"
#include "common/random/ranmar_deviates.h"
#include "random_test_support.h"

namespace {

using namespace zav::random;
using random_test::ks_critical;
using random_test::ks_statistic;
using random_test::moments;

double quantile(double p) {
  std::int32_t fault = 0;
  return zav::NORMAL_QUANTILE_DP(p, fault);
}

// |table - exact| within half a unit of the seventh significant digit.
void expect_seven_digits(double table, double exact, const char* what, int i) {
  const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(exact))) - 6);
  EXPECT_LE(std::fabs(table - exact), 0.5 * unit * 1.0001) << what << "(" << i << ")";
}

TEST(FlTables, AreTheirDefinitionsToSevenDigits) {
  const FlTables<double>& t = kFlTablesD;
  std::vector<double> a(33);
  for (int i = 1; i <= 32; ++i) a[i] = quantile(0.5 + (i - 1) / 64.0);
  EXPECT_EQ(t.a[1], 0.0);
  for (int i = 2; i <= 32; ++i) expect_seven_digits(t.a[i], a[i], "A", i);
  for (int i = 1; i <= 31; ++i) {
    const double ti = (a[i + 1] * a[i + 1] - a[i] * a[i]) / 2.0;
    expect_seven_digits(t.t[i], ti, "T", i);
    expect_seven_digits(t.h[i], (a[i + 1] - a[i]) / (1.0 - ti), "H", i);
  }
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(t.d[k], 0.0);
  for (int k = 6; k <= 31; ++k)
    expect_seven_digits(
        t.d[k], quantile(1.0 - std::ldexp(1.0, -(k + 1))) - quantile(1.0 - std::ldexp(1.0, -k)),
        "D", k);
  // The single-precision tables hold the nearest floats of the decimals.
  const auto same = [](double d, float f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", d);
    return std::strtof(text, nullptr) == f;
  };
  for (int i = 1; i <= 32; ++i) EXPECT_TRUE(same(t.a[i], kFlTablesS.a[i])) << i;
  for (int i = 1; i <= 31; ++i) {
    EXPECT_TRUE(same(t.d[i], kFlTablesS.d[i])) << i;
    EXPECT_TRUE(same(t.t[i], kFlTablesS.t[i])) << i;
    EXPECT_TRUE(same(t.h[i], kFlTablesS.h[i])) << i;
  }
}

std::vector<double> ranmar_normals(int n) {
  Ranmar r;
  r.RMARIN(1802, 9373);
  std::vector<double> x;
  for (int k = 0; k < n; ++k) x.push_back(NORDEV(r));
  return x;
}

TEST(NormalDeviates, NordevStdnorAndKrnormAreStandardNormal) {
  constexpr int n = 20000;
  CombinedGenerator g;
  RNG_SEED(g, 1234);
  std::vector<double> fl_sp, kr(n);
  for (int k = 0; k < n; ++k) fl_sp.push_back(STDNOR(g));
  Ranmar r;
  r.RMARIN(17, 4711);
  KRNORM(r, zav::dense::VecRef<double>(kr.data(), n), n);
  for (const auto* x : {&fl_sp, &kr}) {
    double mean, var;
    moments(*x, mean, var);
    EXPECT_NEAR(mean, 0.0, 4.0 / std::sqrt(n));
    EXPECT_NEAR(var, 1.0, 4.0 * std::sqrt(2.0 / n));
  }
  const std::vector<double> fl_dp = ranmar_normals(n);
  double mean, var;
  moments(fl_dp, mean, var);
  EXPECT_NEAR(mean, 0.0, 4.0 / std::sqrt(n));
  EXPECT_NEAR(var, 1.0, 4.0 * std::sqrt(2.0 / n));
  EXPECT_LT(ks_statistic(fl_dp, random_test::normal_cdf), ks_critical(n));
  EXPECT_LT(ks_statistic(fl_sp, random_test::normal_cdf), ks_critical(n));
  EXPECT_LT(ks_statistic(kr, random_test::normal_cdf), ks_critical(n));
}

TEST(NormalDeviates, SignFollowsTheFirstDrawAndTailsAreReached) {
  CombinedGenerator g;
  RNG_SEED(g, 77);
  int tail = 0;
  for (int k = 0; k < 20000; ++k) {
    CombinedGenerator copy = g;
    const float first = copy.UNIDEV();
    const float z = STDNOR(g);
    ASSERT_EQ(z<0.0f, first> 0.5f) << k;
    if (std::fabs(z) > 2.153875f) ++tail;
  }
  EXPECT_NEAR(tail, 20000 / 32.0, 80);  // mass beyond A(32) is 1/32
}

// A first draw far below any generator's smallest value ends the tail's
// walk at the table's last interval, beyond 1 - 2^-31, in both precisions.
TEST(NormalDeviates, TailOfADrawNearZeroStaysInTheTable) {
  const auto deviate = [](const auto& tab, auto first) {
    using Real = decltype(first);
    // Then 0.9 a few times: the first acceptance test of a deviate in the
    // table's intervals passes; a deviate off the table runs out of draws.
    int left = 100;
    const Real z = fl_normal(tab, [&] {
      if (left-- == 100) return first;
      if (left < 0) throw std::runtime_error("no acceptance");
      return Real(0.9);
    });
    Real edge = tab.a[32];
    for (int k = 6; k <= 30; ++k) edge += tab.d[k];
    return std::pair<double, double>(z, edge);
  };
  for (double first : {1e-20, 1e-300}) {
    const auto [z, edge] = deviate(kFlTablesD, first);
    EXPECT_GE(z, edge) << first;
    EXPECT_LE(z, edge + kFlTablesD.d[31]) << first;
    EXPECT_NEAR(edge, quantile(1.0 - std::ldexp(1.0, -31)), 1e-5);
  }
  const auto [z, edge] = deviate(kFlTablesS, 1e-30f);
  EXPECT_GE(z, edge);
  EXPECT_LE(z, edge + kFlTablesS.d[31]);
}

TEST(NormalDeviates, NordevStopsOnAnUnseededStream) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Ranmar r;
  EXPECT_EXIT((random_test::to_stderr(), NORDEV(r)), testing::ExitedWithCode(16),
              "Call the init routine");
}

TEST(GammaDeviates, StdgamHasTheGammaDistributionForEveryAlgorithmBranch) {
  constexpr int n = 20000;
  CombinedGenerator g;
  RNG_SEED(g, 31415);
  struct Case {
    float shape;
    double (*cdf)(double);
  };
  const Case cases[] = {
      {0.5f, random_test::gamma_half_cdf},                             // GS
      {1.0f, [](double x) { return random_test::erlang_cdf(1, x); }},  // GD, a <= 3.686
      {2.0f, [](double x) { return random_test::erlang_cdf(2, x); }},
      {5.0f, [](double x) { return random_test::erlang_cdf(5, x); }},    // a <= 13.022
      {20.0f, [](double x) { return random_test::erlang_cdf(20, x); }},  // beyond
  };
  for (const Case& c : cases) {
    std::vector<double> x;
    for (int k = 0; k < n; ++k) {
      const float v = STDGAM(g, c.shape);
      ASSERT_GT(v, 0.0f);
      x.push_back(v);
    }
    double mean, var;
    moments(x, mean, var);
    EXPECT_NEAR(mean, c.shape, 4.0 * std::sqrt(c.shape / n)) << c.shape;
    EXPECT_NEAR(var, c.shape, 0.06 * c.shape + 0.05) << c.shape;
    EXPECT_LT(ks_statistic(x, c.cdf), ks_critical(n)) << c.shape;
  }
  std::vector<double> e;
  for (int k = 0; k < n; ++k) e.push_back(EXP_DEVIATE(g));
  EXPECT_LT(ks_statistic(e, [](double x) { return random_test::erlang_cdf(1, x); }),
            ks_critical(n));
  std::vector<double> chi;
  for (int k = 0; k < n; ++k) chi.push_back(GENCHI(g, 4.0f) / 2.0f);
  EXPECT_LT(ks_statistic(chi, [](double x) { return random_test::erlang_cdf(2, x); }),
            ks_critical(n));
}

TEST(GammaDeviates, KeptSetUpIsRedoneOnlyWhenTheShapeChanges) {
  CombinedGenerator g;
  RNG_SEED(g, 8);
  // Run the shape 2 until step 4 has been set up (a negative normal deviate).
  while (g.gamma.aaa != 2.0f) STDGAM(g, 2.0f);
  const float b2 = g.gamma.b;
  EXPECT_EQ(g.gamma.aa, 2.0f);
  STDGAM(g, 0.5f);
  EXPECT_EQ(g.gamma.aa, 0.0f);
  EXPECT_EQ(g.gamma.b, 1.0f + 0.3678794f * 0.5f);
  EXPECT_EQ(g.gamma.aaa, 2.0f);  // not reset by the small shape
  EXPECT_NE(b2, g.gamma.b);
  STDGAM(g, 2.0f);
  EXPECT_EQ(g.gamma.aa, 2.0f);
  EXPECT_EQ(g.gamma.b, 1.0f + 0.3678794f * 0.5f);  // step 4 skipped: b stays shared
}

// Seeds from which the next UNIDEV draw is exactly 0.5 (z = 2^30).
void next_draw_half(CombinedGenerator& g) {
  using random_test::mul_mod;
  using random_test::pow_mod;
  const std::int64_t m1 = CombinedGenerator::m1, m2 = CombinedGenerator::m2;
  const std::int64_t s2 = 12345, s1 = s2 + (1LL << 30);
  g.RNGCONST();
  g.SEEDALL(1, 1);
  g.SETSD(static_cast<std::int32_t>(mul_mod(s1, pow_mod(40014, m1 - 2, m1), m1)),
          static_cast<std::int32_t>(mul_mod(s2, pow_mod(40692, m2 - 2, m2), m2)));
}

// A draw of exactly 1/2 doubles to exactly 1 and leaves u = 1 above every
// lambda(i): the search ends at the last table entry instead of reading past it.
TEST(GammaDeviates, ExponentialDeviateOfAPowerOfTwoDrawStaysInItsTable) {
  CombinedGenerator g;
  next_draw_half(g);
  CombinedGenerator c = g;
  ASSERT_EQ(c.UNIDEV(), 0.5f);
  float m = c.UNIDEV();
  for (int k = 0; k < 7; ++k) m = std::min(m, c.UNIDEV());
  EXPECT_EQ(EXP_DEVIATE(g), 0.6931472f + m * 0.6931472f);
  EXPECT_EQ(g.current_seeds(1).first, c.current_seeds(1).first);
}

TEST(GammaDeviatesDeathTest, InvalidShapesAndBoundsEndTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CombinedGenerator g;
  using random_test::to_stderr;
  EXPECT_EXIT((to_stderr(), STDGAM(g, 0.0f)), testing::ExitedWithCode(16),
              "STDGAM: shape parameter =");
  EXPECT_EXIT((to_stderr(), GENCHI(g, 0.0f)), testing::ExitedWithCode(16),
              "DF <= 0 in GENCHI - ABORT\n +Value of DF: +0.00000000 +\n");
  EXPECT_EXIT((to_stderr(), GENUNF(g, 1.0f, 0.0f)), testing::ExitedWithCode(16),
              "LOW > High in GENUNF - Abort");
}

TEST(GammaDeviates, SmallWrappers) {
  CombinedGenerator g, c;
  RNG_SEED(g, 3);
  RNG_SEED(c, 3);
  EXPECT_EQ(GAMMA_DEVIATE(g, 2.0f, 3.0f), STDGAM(c, 3.0f) / 2.0f);
  EXPECT_EQ(GENUNF(g, 1.0f, 3.0f), 1.0f + 2.0f * c.UNIDEV());
  EXPECT_EQ(NORMAL_DEVIATE_SP(g, 1.0f, 2.0f), 2.0f * STDNOR(c) + 1.0f);
}

TEST(RanmarMvn, GenmvnIsMeanPlusFactorTimesNordevDeviates) {
  Ranmar r;
  r.RMARIN(100, 200);
  Ranmar c = r;
  // P = 1: m + sqrt(v) z.
  std::vector<double> mean{3.0}, cov{4.0}, parm(3), x(1), work(1);
  SETGMN(mean, zav::dense::MatRef<double>(cov.data(), 1, 1), 1, parm);
  EXPECT_EQ(parm[0], 1.0);
  EXPECT_EQ(parm[2], 2.0);
  GENMVN(r, parm, x, work);
  EXPECT_EQ(x[0], 2.0 * NORDEV(c) + 3.0);
  // The 2 x 2 identity: PARM = (2, m1, m2, 1, 0, 1).
  std::vector<double> m2{1.0, -1.0}, id{1.0, 0.0, 0.0, 1.0}, p2(6);
  SETGMN(m2, zav::dense::MatRef<double>(id.data(), 2, 2), 2, p2);
  EXPECT_EQ(p2, (std::vector<double>{2, 1, -1, 1, 0, 1}));
  // Moments of a correlated pair.
  std::vector<double> cv{2.0, 0.6, 0.6, 1.0}, p3(6), y(2), w(2);
  SETGMN(m2, zav::dense::MatRef<double>(cv.data(), 2, 2), 2, p3);
  double s0 = 0, s1 = 0, s00 = 0, s01 = 0, s11 = 0;
  constexpr int n = 20000;
  for (int k = 0; k < n; ++k) {
    GENMVN(r, p3, y, w);
    s0 += y[0];
    s1 += y[1];
    s00 += (y[0] - 1) * (y[0] - 1);
    s01 += (y[0] - 1) * (y[1] + 1);
    s11 += (y[1] + 1) * (y[1] + 1);
  }
  EXPECT_NEAR(s0 / n, 1.0, 0.05);
  EXPECT_NEAR(s1 / n, -1.0, 0.04);
  EXPECT_NEAR(s00 / n, 2.0, 0.08);
  EXPECT_NEAR(s01 / n, 0.6, 0.05);
  EXPECT_NEAR(s11 / n, 1.0, 0.04);
}

TEST(RanmarMvnDeathTest, SetgmnRefusesBadOrderAndSingularCovariance) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<double> mean{0.0, 0.0}, ones{1.0, 1.0, 1.0, 1.0}, parm(6);
  EXPECT_EXIT((random_test::to_stderr(),
               SETGMN(mean, zav::dense::MatRef<double>(ones.data(), 2, 2), 2, parm)),
              testing::ExitedWithCode(16), "COVM not positive definite in SETGMN");
  EXPECT_EXIT((random_test::to_stderr(),
               SETGMN(mean, zav::dense::MatRef<double>(ones.data(), 2, 2), 0, parm)),
              testing::ExitedWithCode(16), "P nonpositive in SETGMN\n +Value of P: +0");
  std::int32_t info = -1;
  std::vector<double> a{4.0, 0.0, 2.0, 1.0};  // upper triangle (4, 2; ., 1): minor 2 is 0
  DCHOL(zav::dense::MatRef<double>(a.data(), 2, 2), 2, 2, info);
  EXPECT_EQ(info, 2);
  EXPECT_EQ(a[2], 1.0);  // above the diagonal already updated
  EXPECT_EQ(a[3], 1.0);  // the failing diagonal unchanged
}

TEST(SinglePrecisionMvn, OneComponentIsMeanPlusRootVarianceTimesStdnor) {
  CombinedGenerator g, c;
  RNG_SEED(g, 9);
  RNG_SEED(c, 9);
  std::vector<float> mean{2.0f}, cov{9.0f}, x(1);
  MVN_COV_DEVIATE_SP(g, mean, zav::dense::MatRef<float>(cov.data(), 1, 1), 1, x);
  EXPECT_EQ(cov[0], 3.0f);
  EXPECT_EQ(x[0], 3.0f * STDNOR(c) + 2.0f);
}

// The Bartlett factor's diagonal carries df - i + 1 degrees of freedom, so
// the mean of the packed Wishart deviate is df L L^T.
TEST(RanmarWishart, WishrtMeanIsDegreesOfFreedomTimesScale) {
  Ranmar r;
  r.RMARIN(2718, 2818);
  constexpr int n = 3, df = 6, draws = 4000;
  // L lower triangular, packed by columns.
  const std::vector<double> l{1.0, 0.5, -0.2, 1.2, 0.3, 0.8};
  std::vector<double> w(6), sum(6, 0.0), spare(1);
  for (int k = 0; k < draws; ++k) {
    WISHRT(r, l, w, n, spare, df);
    for (int e = 0; e < 6; ++e) sum[static_cast<std::size_t>(e)] += w[static_cast<std::size_t>(e)];
  }
  // S = L L^T packed by columns.
  zav::Array2<double> lf(3, 3, 0.0);
  int pos = 0;
  for (int j = 1; j <= 3; ++j)
    for (int i = j; i <= 3; ++i) lf(i, j) = l[static_cast<std::size_t>(pos++)];
  pos = 0;
  for (int j = 1; j <= 3; ++j)
    for (int i = j; i <= 3; ++i) {
      double s = 0.0;
      for (int k = 1; k <= 3; ++k) s += lf(i, k) * lf(j, k);
      EXPECT_NEAR(sum[static_cast<std::size_t>(pos)] / draws, df * s,
                  0.12 * df * std::sqrt(s * s + 0.5))
          << i << "," << j;
      ++pos;
    }
  // With one degree of freedom fewer per row the first diagonal would average 5.
  EXPECT_NEAR(sum[0] / draws, 6.0, 0.2);
}

}  // namespace
