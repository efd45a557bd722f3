// Inverses with log-determinants and the log densities of the model
// selection, against closed forms: the inverse-Wishart density of a 1 x 1
// matrix is the inverse-gamma density, the conditional density of the last
// row and column is the difference of two full densities, and the log-gamma
// series meets known values.
#include <gtest/gtest.h>

#include <cmath>

#include "gibbs/log_densities.h"

namespace {

using zav::Array1;
using zav::Array2;
using namespace zav::gibbs;

Array2<double> mat(std::int32_t n, std::initializer_list<double> by_rows) {
  Array2<double> a(n, n, 0.0);
  auto it = by_rows.begin();
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= n; ++j) a(i, j) = *it++;
  return a;
}

TEST(LogDensities, LogGammaMatchesKnownValues) {
  struct Case {
    double a, value;
  };
  const Case cases[] = {{1.0, 0.0},
                        {2.0, 0.0},
                        {0.5, 0.5 * std::log(M_PI)},
                        {5.0, std::log(24.0)},
                        {10.5, std::lgamma(10.5)},
                        {3.7, std::lgamma(3.7)}};
  for (const Case& c : cases) EXPECT_NEAR(GAMMLN(c.a), c.value, 1e-9) << c.a;
}

TEST(LogDensities, PositiveDefiniteInverseAndItsFailures) {
  Array2<double> inv(2, 2, 0.0);
  double ld = 0;
  std::int32_t info = -5;
  SPDINV_LDET(mat(1, {4.0}), inv, 1, ld, info);
  EXPECT_EQ(info, 0);
  EXPECT_DOUBLE_EQ(inv(1, 1), 0.25);
  EXPECT_DOUBLE_EQ(ld, std::log(4.0));

  SPDINV_LDET(mat(1, {0.0}), inv, 1, ld, info);
  EXPECT_EQ(info, 1);
  EXPECT_EQ(ld, 0.0);
  EXPECT_EQ(inv(1, 1), 0.0);

  // Second pivot 1 - 4/1 = -3: info 1, the log-determinant of the first only.
  SPDINV_LDET(mat(2, {1.0, 2.0, 2.0, 1.0}), inv, 2, ld, info);
  EXPECT_EQ(info, 1);
  EXPECT_DOUBLE_EQ(ld, 0.0);

  const Array2<double> a = mat(3, {4, 2, 1, 2, 5, 3, 1, 3, 6});
  Array2<double> ai(3, 3, 0.0);
  SPDINV_LDET(a, ai, 3, ld, info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(ld, std::log(4.0 * (5 * 6 - 9) - 2 * (12 - 3) + 1 * (6 - 5)), 1e-12);
  for (std::int32_t i = 1; i <= 3; ++i)
    for (std::int32_t j = 1; j <= 3; ++j) {
      double s = 0;
      for (std::int32_t k = 1; k <= 3; ++k) s += a(i, k) * ai(k, j);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
    }
}

TEST(LogDensities, NormalDensities) {
  EXPECT_DOUBLE_EQ(NORMLDENS(0.0, 1.0, 0.0), -0.5 * kLn2Pi);
  EXPECT_NEAR(NORMLDENS(1.5, 2.0, 0.5), -0.5 * std::log(2 * M_PI * 2.0) - 0.25, 1e-14);
  Array1<double> x(2, 0.0), mu(2, 0.0);
  x(1) = 1.0;
  x(2) = -2.0;
  EXPECT_NEAR(MVNLDENS(x, 2, mu, mat(2, {1, 0, 0, 1})), -kLn2Pi - 0.5 * 5.0, 1e-14);
  const Array2<double> s = mat(2, {2, 0.5, 0.5, 1});
  EXPECT_NEAR(MVNLDENS(mu, 2, mu, s), -0.5 * (2 * kLn2Pi + std::log(1.75)), 1e-14);
}

// ln IW_p(S; Psi, nu) written out with determinants and traces of 2 x 2
// matrices and the library log-gamma.
double iw2(double nu, const Array2<double>& s, const Array2<double>& psi) {
  const double ds = s(1, 1) * s(2, 2) - s(1, 2) * s(2, 1),
               dp = psi(1, 1) * psi(2, 2) - psi(1, 2) * psi(2, 1);
  const double tr = (psi(1, 1) * s(2, 2) - 2 * psi(1, 2) * s(1, 2) + psi(2, 2) * s(1, 1)) / ds;
  const double lg = 0.5 * std::log(M_PI) + std::lgamma(nu / 2) + std::lgamma((nu - 1) / 2);
  return nu / 2 * std::log(dp) - nu * std::log(2.0) - lg - (nu + 3) / 2 * std::log(ds) - 0.5 * tr;
}

TEST(LogDensities, InverseWishartAgreesWithClosedForms) {
  std::int32_t info = 0;
  // n = 1: the inverse-gamma density with shape nu/2 and scale psi/2.
  for (const double sig : {0.3, 1.0, 2.5})
    for (const int nu : {3, 6, 11}) {
      const double psi = 1.7, a = nu / 2.0, b = psi / 2.0;
      const double ig = a * std::log(b) - std::lgamma(a) - (a + 1) * std::log(sig) - b / sig;
      EXPECT_NEAR(IWISLDENS(1, nu, mat(1, {sig}), mat(1, {psi}), info), ig, 1e-8);
      // The conditional density of a 1 x 1 matrix is its full density, up to
      // the single-precision ln 2 of the conditional form.
      EXPECT_NEAR(CWisdens(1, nu, mat(1, {sig}), mat(1, {psi}), info), ig, 1e-6);
    }
  const Array2<double> s = mat(2, {1.2, 0.3, 0.3, 0.8}), psi = mat(2, {2.0, -0.4, -0.4, 1.5});
  EXPECT_NEAR(IWISLDENS(2, 7, s, psi, info), iw2(7, s, psi), 1e-8);
  // The conditional density: the full density minus that of the leading block.
  const double lead = IWISLDENS(1, 7, mat(1, {1.2}), mat(1, {2.0}), info);
  EXPECT_NEAR(CWisdens(2, 7, s, psi, info), iw2(7, s, psi) - lead, 1e-6);
  EXPECT_EQ(IWISLDENS(2, 0, s, psi, info), 0.0);
  EXPECT_EQ(CWisdens(2, 0, s, psi, info), 0.0);
  info = 0;
  EXPECT_EQ(IWISLDENS(2, 7, mat(2, {1, 2, 2, 1}), psi, info), 0.0);
  EXPECT_EQ(info, 1);
}

}  // namespace
