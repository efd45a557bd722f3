// The Wishart deviate of the lagged generator with its scale matrix: its
// mean over many draws is (n + nu - 1) S, its draws are symmetric and
// positive definite, and a scale that is not positive definite ends the run.
#include "gibbs/wishart_deviate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

namespace {

using zav::Array2;
using zav::gibbs::QornState;
using zav::gibbs::swh;

Array2<double> scale(double s11, double s21, double s22) {
  Array2<double> s(2, 2, 0.0);
  s(1, 1) = s11;
  s(2, 1) = s(1, 2) = s21;
  s(2, 2) = s22;
  return s;
}

TEST(WishartDeviate, MeanIsTheDegreesOfFreedomTimesTheScale) {
  QornState st;
  st.rng.ranmar.RMARIN(1802, 9373);
  const Array2<double> S = scale(2.0, 0.5, 1.0);
  constexpr int draws = 6000, nu = 5, df = 2 + nu - 1;
  double m11 = 0, m21 = 0, m22 = 0;
  for (int k = 0; k < draws; ++k) {
    Array2<double> W;
    std::int32_t status = -1;
    swh(st, 2, W, nu, S, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(W(1, 2), W(2, 1));
    ASSERT_GT(W(1, 1) * W(2, 2) - W(2, 1) * W(2, 1), 0.0);
    m11 += W(1, 1);
    m21 += W(2, 1);
    m22 += W(2, 2);
  }
  // Standard errors of the means: sqrt(df (S_ij^2 + S_ii S_jj) / draws).
  EXPECT_NEAR(m11 / draws, df * 2.0, 4.0 * std::sqrt(df * 8.0 / draws));
  EXPECT_NEAR(m21 / draws, df * 0.5, 4.0 * std::sqrt(df * 2.25 / draws));
  EXPECT_NEAR(m22 / draws, df * 1.0, 4.0 * std::sqrt(df * 2.0 / draws));
}

TEST(WishartDeviate, ScaleNotPositiveDefiniteEndsTheRun) {
  QornState st;
  st.rng.ranmar.RMARIN(1802, 9373);
  Array2<double> W;
  std::int32_t status = 0;
  EXPECT_EXIT((dup2(STDERR_FILENO, STDOUT_FILENO), swh(st, 2, W, 5, scale(1.0, 2.0, 1.0), status)),
              testing::ExitedWithCode(16), "swh called wiht invalid scale matrix");
}

}  // namespace
