// Truncated normal, multivariate normal, Wishart, inverse-Wishart and
// conditional block deviates of the combined generator: draw order and
// counts replayed on a copy of the generator, seeded moment and
// Kolmogorov-Smirnov tests, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/dense/semidefinite.h"
#include "common/memory/array1.h"
#include "common/random/combined_deviates.h"
#include "common/random/cond_block.h"
#include "common/random/entry_points.h"
#include "common/random/mv_normal.h"
#include "common/random/random_state.h"
#include "common/random/truncated_normal.h"
#include "common/random/wishart.h"
#include "random_test_support.h"

namespace {

using namespace zav::random;
using random_test::ks_critical;
using random_test::ks_statistic;
using random_test::normal_cdf;
using zav::Array1;
using zav::Array2;

// Fills column by column, the first index running fastest: mat(2, {5, 6, 7, 8}) has the rows 5 7
// and 6 8. The list must hold at least n * n values.
Array2<double> mat(int n, std::initializer_list<double> by_columns) {
  Array2<double> a(n, n);
  auto it = by_columns.begin();
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a(i, j) = *it++;
  return a;
}

// Compares the current seeds of generator 1 only, which is enough here because the tests never
// select another one. Equal seeds after a replay show that both sides used up the same draws.
bool same_stream(const CombinedGenerator& a, const CombinedGenerator& b) {
  return a.current_seeds(1).first == b.current_seeds(1).first &&
         a.current_seeds(1).second == b.current_seeds(1).second;
}

TEST(TruncatedNormal, DrawsOneUniformAndFollowsTheTruncatedDistribution) {
  RandomState rs;
  RNG_SEED(rs.combined, 555);
  constexpr int n = 20000;
  const double a = -0.5, b = 1.2, m = 0.3, v = 2.0, sd = std::sqrt(v);
  // The distribution function at the two bounds. The truncated distribution is the normal one
  // shifted by fa and divided by fb - fa, as used in the Kolmogorov-Smirnov test below.
  const double fa = normal_cdf((a - m) / sd), fb = normal_cdf((b - m) / sd);
  std::vector<double> x;
  for (int k = 0; k < n; ++k) {
    // The copy must be taken before the call, as the call advances the generator in place.
    CombinedGenerator copy = rs.combined;
    const double y = GEN_TRUNC_NORMAL(rs.combined, rs.normal, a, b, m, v);
    copy.UNIDEV();
    ASSERT_TRUE(same_stream(copy, rs.combined));  // exactly one uniform per call
    ASSERT_GE(y, a);
    ASSERT_LE(y, b);
    x.push_back(y);
  }
  EXPECT_LT(ks_statistic(x, [&](double y) { return (normal_cdf((y - m) / sd) - fa) / (fb - fa); }),
            ks_critical(n));
  // The kept pair of NORMALCDF is the mean and SD of the latest draw.
  EXPECT_EQ(rs.normal.cdf_mean, m);
  EXPECT_EQ(rs.normal.cdf_sd, sd);
  // The pair kept for the inverse stays at 0 and 1 even though the draws used mean 0.3 and
  // variance 2.
  EXPECT_EQ(rs.normal.inv_mean, 0.0);
  EXPECT_EQ(rs.normal.inv_sd, 1.0);
  // One-sided, as the binary liabilities are drawn.
  std::vector<double> lower;
  for (int k = 0; k < n; ++k) {
    // Mean and variance are left to their defaults, 0 and 1. The lower bound lies so far out that
    // it acts as minus infinity.
    const double y = GEN_TRUNC_NORMAL(rs.combined, rs.normal, -99999.0, 0.0);
    ASSERT_LE(y, 0.0);
    // The lower limit comes from the clamped probability of the quantile, not from the bound of
    // -99999.
    ASSERT_GE(y, -6.3613409);
    lower.push_back(y);
  }
  // Half of the standard normal lies below 0, so the distribution function of the truncated
  // deviate is F(y) / 0.5.
  EXPECT_LT(ks_statistic(lower, [](double y) { return 2.0 * normal_cdf(y); }), ks_critical(n));
  EXPECT_EQ(GEN_TRUNC_STDNORMAL(rs.combined, rs.normal, 0.7, 0.7), 0.7);
  EXPECT_EQ(rs.normal.cdf_mean, 0.0);
}

// Beyond the quantile's reach (p clamped to 0.9999999999) the inversion
// gives 6.36 for an interval (8, 9): the deviate is taken to the nearer bound.
TEST(TruncatedNormal, IntervalsBeyondTheQuantilesReachKeepTheirBounds) {
  RandomState rs;
  EXPECT_EQ(GEN_TRUNC_NORMAL(rs.combined, rs.normal, 8.0, 9.0, 0.0, 1.0), 8.0);
  // With mean 5 and standard deviation 2 the bounds are -17.5 and -12.5 in standard units, both
  // out of reach, and -20 is the one nearer to the mean.
  EXPECT_EQ(GEN_TRUNC_NORMAL(rs.combined, rs.normal, -30.0, -20.0, 5.0, 4.0), -20.0);
  // An interval within reach goes through the ordinary inversion again, and the kept pair must
  // follow to mean 2 and standard deviation 2.
  const double y = GEN_TRUNC_NORMAL(rs.combined, rs.normal, 0.0, 1.0, 2.0, 4.0);
  EXPECT_GE(y, 0.0);
  EXPECT_LE(y, 1.0);
  EXPECT_EQ(rs.normal.cdf_mean, 2.0);
  EXPECT_EQ(rs.normal.cdf_sd, 2.0);
}

TEST(TruncatedNormalDeathTest, ReversedBoundsAndZeroVarianceEndTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RandomState rs;
  using random_test::to_stderr;
  // A reversal of only 1e-15 is already refused, while equal bounds are legal and return the
  // bound.
  EXPECT_EXIT((to_stderr(), GEN_TRUNC_NORMAL(rs.combined, rs.normal, 1.0, 1.0 - 1e-15)),
              testing::ExitedWithCode(16), "GEN_TRUNC_NORMAL: bound b = +0.99");
  EXPECT_EXIT((to_stderr(), GEN_TRUNC_NORMAL(rs.combined, rs.normal, 0.0, 1.0, 0.0, 0.0)),
              testing::ExitedWithCode(16), "GEN_TRUNC_NORMAL: variance = +0.0+ +<= 0");
}

TEST(TruncatedNormal, MultivariateFormsRespectTheirBoundsAndMoments) {
  RandomState rs;
  RNG_SEED(rs.combined, 42);
  const Array2<double> sigma = mat(3, {1.0, 0.5, 0.2, 0.5, 2.0, 0.3, 0.2, 0.3, 1.5});
  const std::vector<double> mean{0.5, -1.0, 2.0};
  // A component whose upper bound is not above its lower one is drawn without truncation: -1 and
  // -2 for the second, 0 and 0 for the third. The bound 9 of the first lies 8.5 standard
  // deviations above its mean and has no visible effect on the moments.
  const std::vector<double> lo{0.0, -1.0, 0.0}, hi{9.0, -2.0, 0.0};  // component 1 truncated only
  std::vector<double> x(3);
  // Sums of components 2 and 3 per routine: sorted, first-truncated, in order.
  double s2[3] = {0, 0, 0}, s3[3] = {0, 0, 0};
  constexpr int n = 8000;
  for (int k = 0; k < n; ++k) {
    GEN_TRUNC_MVN_SORTED(rs.combined, rs.normal, x, lo, hi, mean, sigma);
    ASSERT_GE(x[0], 0.0);
    s2[0] += x[1];
    s3[0] += x[2];
    GEN_MVN_TRUNC1(rs.combined, rs.normal, x, 0.0, 9.0, mean, sigma);
    ASSERT_GE(x[0], 0.0);
    s2[1] += x[1];
    s3[1] += x[2];
    GEN_TRUNC_MVN(rs.combined, rs.normal, x, lo, hi, mean, sigma);
    ASSERT_GE(x[0], 0.0);
    s2[2] += x[1];
    s3[2] += x[2];
  }
  // With component 1 drawn first, E[x1 | x1 > 0] for N(0.5, 1) is carried to
  // the others by the regression on x1.
  const double z = -0.5,
               lambda = std::exp(-z * z / 2) / std::sqrt(2 * M_PI) / (1.0 - normal_cdf(z));
  // The mean of a normal deviate cut off from below is its mean plus lambda. Here lambda is about
  // 0.509, so e1 is about 1.009.
  const double e1 = 0.5 + lambda;
  for (int r = 1; r <= 2; ++r) {
    // The regression coefficients on the first component are 0.5 / 1 and 0.2 / 1. The expected
    // means move from -1 to about -0.745 and from 2 to about 2.102.
    EXPECT_NEAR(s2[r] / n, -1.0 + 0.5 * (e1 - 0.5), 0.05) << r;
    EXPECT_NEAR(s3[r] / n, 2.0 + 0.2 * (e1 - 0.5), 0.05) << r;
  }
  // The sorted form draws the free components first, from their marginals.
  EXPECT_NEAR(s2[0] / n, -1.0, 0.05);
  // These means stay at -1 and 2, which is what tells the sorted order from the other two
  // routines.
  EXPECT_NEAR(s3[0] / n, 2.0, 0.05);
}

TEST(MvNormal, DrawsNDeviatesFirstAndHasTheGivenMoments) {
  CombinedGenerator g;
  RNG_SEED(g, 7);
  const Array2<double> sigma = mat(3, {2.0, 0.6, -0.4, 0.6, 1.0, 0.2, -0.4, 0.2, 0.5});
  const std::vector<double> mean{1.0, -2.0, 0.5};
  // The first draw replayed: z first, then mean + L z.
  CombinedGenerator c = g;
  const Array1<double> x0 = GEN_MV_NORMAL(g, mean, sigma);
  double z[3];
  for (double& v : z) v = STDNOR(c);
  // The product below runs over full rows, so it relies on the factor being lower triangular with
  // zeros above the diagonal.
  const Array2<double> l = zav::dense::SYM_CHOL_FD(sigma);
  for (int i = 1; i <= 3; ++i) {
    double y = 0.0;
    for (int m = 1; m <= 3; ++m) y += z[m - 1] * l(i, m);
    EXPECT_DOUBLE_EQ(x0(i), mean[static_cast<std::size_t>(i - 1)] + y);
  }
  // One vector of order 3 uses exactly three normal deviates.
  EXPECT_TRUE(same_stream(c, g));
  constexpr int n = 20000;
  double s[3] = {0, 0, 0}, q[3][3] = {};
  std::vector<double> first;
  for (int k = 0; k < n; ++k) {
    const Array1<double> x = GEN_MV_NORMAL(g, mean, sigma);
    // The first component has variance 2, so it is standardised before it is compared with the
    // standard normal distribution.
    first.push_back((x(1) - 1.0) / std::sqrt(2.0));
    for (int i = 0; i < 3; ++i) {
      s[i] += x(i + 1);
      // Products are taken about the known mean, not the sample mean, so dividing by n gives an
      // unbiased covariance.
      for (int j = 0; j < 3; ++j) q[i][j] += (x(i + 1) - mean[i]) * (x(j + 1) - mean[j]);
    }
  }
  for (int i = 0; i < 3; ++i) {
    // The tolerance is four standard errors of the mean of n draws.
    EXPECT_NEAR(s[i] / n, mean[static_cast<std::size_t>(i)],
                4.0 * std::sqrt(sigma(i + 1, i + 1) / n));
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(q[i][j] / n, sigma(i + 1, j + 1), 0.05) << i << j;
  }
  EXPECT_LT(ks_statistic(first, normal_cdf), ks_critical(n));
}

TEST(MvNormal, SingularAndZeroCovarianceKeepTheMeanAtDependentComponents) {
  CombinedGenerator g;
  RNG_SEED(g, 11);
  CombinedGenerator c = g;
  // The second pivot is 1 - 1 * 1 = 0, which clears the whole second row of the factor. The second
  // component then stays at its mean 2 and does not follow the first to 2 + z1.
  const Array1<double> x = GEN_MV_NORMAL(g, std::vector<double>{1.0, 2.0}, mat(2, {1, 1, 1, 1}));
  const double z1 = STDNOR(c);
  STDNOR(c);
  EXPECT_DOUBLE_EQ(x(1), 1.0 + z1);
  EXPECT_EQ(x(2), 2.0);
  // Both diagonal elements are 0, so the off-diagonal 1 is disregarded and both means come back
  // unchanged.
  const Array1<double> y = GEN_MV_NORMAL(g, std::vector<double>{3.0, 4.0}, mat(2, {0, 1, 1, 0}));
  EXPECT_EQ(y(1), 3.0);
  EXPECT_EQ(y(2), 4.0);
  // The two normals are drawn even though the zero factor makes no use of them.
  STDNOR(c);
  STDNOR(c);
  EXPECT_TRUE(same_stream(c, g));
  // A strided mean (a row of a matrix).
  const Array2<double> rows = mat(2, {5, 6, 7, 8});
  // Length 2 and stride 2 over the stored values 5, 6, 7, 8 pick 5 and 7, the first row. The zero
  // covariance returns them exactly.
  const Array1<double> w =
      GEN_MV_NORMAL(g, zav::dense::VecRef<const double>(rows.data(), 2, 2), mat(2, {0, 0, 0, 0}));
  EXPECT_EQ(w(1), 5.0);
  EXPECT_EQ(w(2), 7.0);
}

TEST(MvNormalDeathTest, IndefiniteCovarianceEndsTheRunAtItsRow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CombinedGenerator g;
  // The second pivot would be 1 - 2 * 2 = -3, hence row 2 in the message.
  EXPECT_EXIT(
      (random_test::to_stderr(), GEN_MV_NORMAL(g, std::vector<double>{0, 0}, mat(2, {1, 2, 2, 1}))),
      testing::ExitedWithCode(16), "Matrix not semipositive-definite, row +2");
}

TEST(KronProduct, IsTheSecondFactorTimesBlocksOfTheFirst) {
  for (const auto& [na, nb] : std::vector<std::pair<int, int>>{{1, 3}, {2, 2}, {3, 2}, {126, 2}}) {
    // The result starts at -1, so an element that KRON_PRODUCT fails to write shows up in the
    // comparison. Both factors are unsymmetric, so exchanged indices show up too.
    Array2<double> a(na, na), b(nb, nb), c(na * nb, na * nb, -1.0);
    for (int j = 1; j <= na; ++j)
      for (int i = 1; i <= na; ++i) a(i, j) = i + 0.01 * j;
    for (int j = 1; j <= nb; ++j)
      for (int i = 1; i <= nb; ++i) b(i, j) = 10 * i - j;
    KRON_PRODUCT(c, na, nb, a, b);
    for (int jb = 1; jb <= nb; ++jb)
      for (int ib = 1; ib <= nb; ++ib)
        for (int ja = 1; ja <= na; ++ja)
          for (int ia = 1; ia <= na; ++ia)
            ASSERT_EQ(c((ib - 1) * na + ia, (jb - 1) * na + ja), b(ib, jb) * a(ia, ja));
  }
  Array2<double> c(2, 2, 9.0);
  // A factor of order 0 must leave the result as it was, at 9.
  KRON_PRODUCT(c, 0, 2, mat(1, {1}), mat(2, {1, 2, 3, 4}));
  EXPECT_EQ(c(1, 1), 9.0);
}

TEST(Wishart, DrawOrderIsGammaThenTheRowsNormals) {
  CombinedGenerator g;
  RNG_SEED(g, 21);
  CombinedGenerator c = g;
  Array2<double> w;
  GEN_WISHART(g, w, mat(2, {1, 0, 0, 1}), 7);
  // The shapes are 7/2 and (7 - 1)/2. The declarators are initialised from left to right, so this
  // one line fixes the order gamma, gamma, normal.
  const float g1 = STDGAM(c, 3.5f), g2 = STDGAM(c, 3.0f), z = STDNOR(c);
  // Twice a gamma deviate is a chi-square deviate, and its square root is a diagonal element of
  // the lower triangular factor A. With an identity scale the draw is W = A A', which gives the
  // four elements checked next.
  const double a11 = std::sqrt(2.0f * g1), a22 = std::sqrt(2.0f * g2);
  EXPECT_DOUBLE_EQ(w(1, 1), a11 * a11);
  EXPECT_DOUBLE_EQ(w(2, 1), z * a11);
  EXPECT_DOUBLE_EQ(w(1, 2), z * a11);
  // Widening before the product squares z in double precision.
  EXPECT_DOUBLE_EQ(w(2, 2), double(z) * z + a22 * a22);
  EXPECT_TRUE(same_stream(c, g));
  // n = 3, df = 10: shapes 5, 4.5, 4 and the order gamma, gamma, normal,
  // gamma, normal, normal, whatever S is (an upper triangle is not read).
  Array2<double> s = mat(3, {2, 0.5, 0.1, 99, 1, 0.2, 99, 99, 3});
  GEN_WISHART(g, w, s, 10);
  STDGAM(c, 5.0f);
  STDGAM(c, 4.5f);
  STDNOR(c);
  STDGAM(c, 4.0f);
  STDNOR(c);
  STDNOR(c);
  EXPECT_TRUE(same_stream(c, g));
}

TEST(Wishart, MeanIsDfTimesScaleAndDiagonalIsScaledChiSquare) {
  CombinedGenerator g;
  RNG_SEED(g, 1001);
  const Array2<double> s = mat(3, {2.0, 0.5, -0.3, 0.5, 1.0, 0.2, -0.3, 0.2, 0.8});
  constexpr int df = 10, n = 6000;
  Array2<double> sum(3, 3, 0.0), w;
  std::vector<double> d11;
  for (int k = 0; k < n; ++k) {
    GEN_WISHART(g, w, s, df);
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 3; ++i) sum(i, j) += w(i, j);
    d11.push_back(w(1, 1) / s(1, 1) / 2.0);  // chi-square 10 over 2: gamma of shape 5
  }
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) {
      // The variance of W(i,j) is df * (s(i,j)^2 + s(i,i) * s(j,j)), divided by n for the mean.
      // For the first diagonal element this is sqrt(10 * 8 / 6000), about 0.115, so about 0.46 is
      // allowed around 20.
      const double sd = std::sqrt(df * (s(i, j) * s(i, j) + s(i, i) * s(j, j)) / n);
      EXPECT_NEAR(sum(i, j) / n, df * s(i, j), 4.0 * sd) << i << "," << j;
    }
  EXPECT_LT(ks_statistic(d11, [](double x) { return random_test::erlang_cdf(5, x); }),
            ks_critical(n));
}

TEST(InverseWishart, IsTheInverseOfTheWishartDrawAndHasItsMoments) {
  CombinedGenerator g;
  RNG_SEED(g, 2002);
  const Array2<double> s = mat(3, {2.0, 0.5, -0.3, 0.5, 1.0, 0.2, -0.3, 0.2, 0.8});
  CombinedGenerator c = g;
  Array2<double> w, wi;
  GEN_INV_WISHART(g, wi, s, 10);
  // The copy starts from the same seeds, so it yields the very Wishart matrix that was inverted,
  // and the elements can be compared exactly.
  GEN_WISHART(c, w, s, 10);
  const Array2<double> inv = zav::dense::SYM_GINV_FD(w);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(wi(i, j), inv(i, j));
      EXPECT_EQ(wi(i, j), wi(j, i));
    }
  // W ~ IW(S^-1, df): E W = S^-1 / (df - n - 1), and (S^-1)(i,i) / W(i,i) is
  // chi-square with df - n + 1 = 8 degrees of freedom.
  const Array2<double> psi = zav::dense::SYM_GINV_FD(s);
  constexpr int df = 10, n = 6000;
  Array2<double> sum(3, 3, 0.0);
  std::vector<double> r22;
  for (int k = 0; k < n; ++k) {
    GEN_INV_WISHART(g, wi, s, df);
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 3; ++i) sum(i, j) += wi(i, j);
    r22.push_back(psi(2, 2) / wi(2, 2) / 2.0);
  }
  // With df = 10 and order 3 the divisor is 6. The tolerance is scaled by the diagonal of psi, so
  // small off-diagonal elements are not held to a relative error.
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i)
      EXPECT_NEAR(sum(i, j) / n, psi(i, j) / (df - 3 - 1), 0.05 * std::sqrt(psi(i, i) * psi(j, j)))
          << i << j;
  EXPECT_LT(ks_statistic(r22, [](double x) { return random_test::erlang_cdf(4, x); }),
            ks_critical(n));
}

TEST(InverseWishart, SingularScaleAndTheRescaledForm) {
  CombinedGenerator g;
  RNG_SEED(g, 3003);
  Array2<double> w, base;
  // A zero row and column of S: the deviates are all drawn, W is zero there.
  CombinedGenerator c = g;
  GEN_INV_WISHART(g, w, mat(3, {1, 0, 0.2, 0, 0, 0, 0.2, 0, 1}), 5);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(w(2, i), 0.0);
    EXPECT_EQ(w(i, 2), 0.0);
  }
  // Replays the gammas of shapes 2.5, 2 and 1.5 but leaves out the normals, so the copy must not
  // end at the position of g.
  for (int k = 0; k < 3; ++k) STDGAM(c, (5 - k) * 0.5f);
  EXPECT_FALSE(same_stream(c, g));
  const Array2<double> s = mat(3, {2.0, 0.5, -0.3, 0.5, 1.0, 0.2, -0.3, 0.2, 0.8});
  // Three copies of one state make the plain and both rescaled forms start from the same draw.
  CombinedGenerator g1 = g, g2 = g, g3 = g;
  GEN_INV_WISHART(g1, base, s, 9);
  Array1<double> sd;
  // An empty trait list leaves the matrix as drawn and all scale factors at 1.
  GEN_INV_WISHART_RESCALED(g2, std::vector<std::int32_t>{}, s, 9, w, sd);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_EQ(sd(j), 1.0);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(w(i, j), base(i, j));
  }
  // Trait 3 is listed twice but must be scaled once. A second pass would find a variance of 1 and
  // lose the scale factor that is compared with base(3, 3) below.
  GEN_INV_WISHART_RESCALED(g3, std::vector<std::int32_t>{3, 1, 3}, s, 9, w, sd);
  EXPECT_NEAR(w(3, 3), 1.0, 1e-15);
  EXPECT_NEAR(w(1, 1), 1.0, 1e-15);
  EXPECT_EQ(sd(3) * sd(3), base(3, 3));
  EXPECT_EQ(sd(2), 1.0);
  EXPECT_EQ(w(2, 2), base(2, 2));
  // Both traits are listed, so their covariance is divided by both scale factors; trait 2 is not,
  // so the element after it is divided by that of trait 1 alone.
  EXPECT_DOUBLE_EQ(w(1, 3), base(1, 3) / (sd(1) * sd(3)));
  EXPECT_DOUBLE_EQ(w(2, 1), base(2, 1) / sd(1));
  // An empty scale matrix draws nothing.
  CombinedGenerator e = g;
  GEN_INV_WISHART(g, w, Array2<double>(0, 0), 3);
  EXPECT_EQ(w.size(), 0);
  EXPECT_TRUE(same_stream(e, g));
}

TEST(WishartDeathTest, TooFewDegreesOfFreedomBadTraitsAndIndefiniteScaleEndTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CombinedGenerator g;
  Array2<double> w;
  Array1<double> sd;
  using random_test::to_stderr;
  const Array2<double> id = mat(2, {1, 0, 0, 1});
  // The lowest shape, (df - n + 1) / 2, would be 0 for df = 1 and order 2, so df must reach the
  // order of the matrix.
  EXPECT_EXIT((to_stderr(), GEN_WISHART(g, w, id, 1)), testing::ExitedWithCode(16),
              "GEN_WISHART: degrees of freedom = +1 +below the order of the scale matrix = +2");
  EXPECT_EXIT((to_stderr(), GEN_INV_WISHART(g, w, id, 1)), testing::ExitedWithCode(16),
              "GEN_INV_WISHART: degrees of freedom");
  EXPECT_EXIT(
      (to_stderr(), GEN_INV_WISHART_RESCALED(g, std::vector<std::int32_t>{3}, id, 4, w, sd)),
      testing::ExitedWithCode(16), "GEN_INV_WISHART_RESCALED: trait +3 +outside 1 \\.\\. +2");
  // Trait 2 has a zero row in the scale matrix, so its drawn variance is 0 and cannot be rescaled
  // to 1.
  EXPECT_EXIT((to_stderr(), GEN_INV_WISHART_RESCALED(g, std::vector<std::int32_t>{2},
                                                     mat(2, {1, 0, 0, 0}), 4, w, sd)),
              testing::ExitedWithCode(16), "drawn variance of trait +2");
  EXPECT_EXIT((to_stderr(), GEN_WISHART(g, w, mat(2, {1, 2, 2, 1}), 4)),
              testing::ExitedWithCode(16), "Matrix not semipositive-definite, row +2");
}

TEST(CondBlock, TwoComponentsFollowTheClosedForm) {
  CombinedGenerator g;
  RNG_SEED(g, 606);
  CombinedGenerator c = g;
  // The result starts at -1, so every element checked below must have been written by the call.
  Array2<double> m = mat(2, {4, 1, 1, 3}), out(2, 2, -1.0);
  GEN_COND_BLOCK(g, out, 2, m);
  const double z = STDNOR(c);
  // The determinant of M is 11 and its inverse P has the first row 3/11, -1/11. The deviate has
  // variance 1 / P(1,1) = 11/3 and mean P(1,2) / P(1,1) = -1/3.
  const double x = -1.0 / 3.0 + std::sqrt(11.0 / 3.0) * z;
  EXPECT_NEAR(out(1, 2), x, 1e-14);
  EXPECT_EQ(out(1, 2), out(2, 1));
  EXPECT_EQ(out(1, 1), 1.0);
  // The result is U'U for an upper triangular U with unit diagonal and x above it, which gives 1 +
  // x * x here.
  EXPECT_NEAR(out(2, 2), 1.0 + x * x, 1e-13);
  // The call replaces M by its inverse, so callers that still need M must keep a copy.
  EXPECT_NEAR(m(1, 1), 3.0 / 11.0, 1e-15);
  EXPECT_NEAR(m(1, 2), -1.0 / 11.0, 1e-15);
  EXPECT_NEAR(m(2, 1), -1.0 / 11.0, 1e-15);
  EXPECT_TRUE(same_stream(c, g));
}

TEST(CondBlock, UnitConditionalVariancesAndDrawCount) {
  CombinedGenerator g;
  RNG_SEED(g, 707);
  for (int trial = 0; trial < 20; ++trial) {
    // M is built anew in each trial because the call overwrites it.
    Array2<double> m =
        mat(4, {4, 1, 0.5, 0.2, 1, 3, 0.3, 0.1, 0.5, 0.3, 2, 0.4, 0.2, 0.1, 0.4, 1.5});
    Array2<double> out(4, 4);
    CombinedGenerator c = g;
    GEN_COND_BLOCK(g, out, 4, m);
    // One normal is drawn for each element above the diagonal: 4 * 3 / 2 = 6.
    for (int k = 0; k < 6; ++k) STDNOR(c);
    EXPECT_TRUE(same_stream(c, g));
    // The Cholesky factor of OUT has a unit diagonal, so det OUT = 1.
    const Array2<double> l = zav::dense::SYM_CHOL_FD(out);
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(l(i, i), 1.0, 1e-10) << trial;
    for (int j = 1; j <= 4; ++j)
      for (int i = 1; i <= 4; ++i) EXPECT_EQ(out(i, j), out(j, i));
  }
  // A singular M: P has zero rows, z3 has no effect.
  CombinedGenerator c = g;
  // The leading 2 by 2 block is all ones, so the second pivot is 0. The generalised inverse has a
  // zero there and 1/2 for the independent third component.
  Array2<double> m = mat(3, {1, 1, 0, 1, 1, 0, 0, 0, 2}), out(3, 3);
  GEN_COND_BLOCK(g, out, 3, m);
  const double z1 = STDNOR(c), z2 = STDNOR(c);
  EXPECT_DOUBLE_EQ(out(1, 2), z1);
  EXPECT_DOUBLE_EQ(out(1, 3), z2);
  EXPECT_EQ(out(2, 3), 0.0);
  EXPECT_NEAR(out(3, 3), 1.0 + z2 * z2 * (1.0 + z1 * z1), 1e-12);
  EXPECT_EQ(m(2, 2), 0.0);
  EXPECT_NEAR(m(3, 3), 0.5, 1e-15);
  // N = 1 draws nothing and inverts M; N = 0 touches nothing.
  Array2<double> m1 = mat(1, {4}), o1(1, 1, 0.0);
  CombinedGenerator before = g;
  GEN_COND_BLOCK(g, o1, 1, m1);
  EXPECT_EQ(o1(1, 1), 1.0);
  EXPECT_EQ(m1(1, 1), 0.25);
  // A second inversion would turn 0.25 back into 4, so the unchanged value shows that order 0
  // leaves M alone.
  GEN_COND_BLOCK(g, o1, 0, m1);
  EXPECT_EQ(m1(1, 1), 0.25);
  EXPECT_TRUE(same_stream(before, g));
}

}  // namespace
