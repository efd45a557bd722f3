// The double-precision entry points of the combined generator.
#include "common/random/entry_points.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/random/combined_deviates.h"

namespace {

using namespace zav::random;

TEST(EntryPoints, RngSeedStartsTheSameStreamWhateverCameBefore) {
  CombinedGenerator a, b;
  RNG_SEED(a, 2024);
  // These draws set b's default seeds and advance it, so RNG_SEED has earlier state to replace.
  for (int k = 0; k < 37; ++k) b.UNIDEV();
  b.SEEDALL(77, 88);
  RNG_SEED(b, 2024);
  EXPECT_EQ(a.initial_seeds(1).first, 2024);
  EXPECT_EQ(a.current_seeds(1).second, 2024);
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(UNIFORM_AB(a), UNIFORM_AB(b));
    EXPECT_EQ(NORMAL_DEV(a, 1.0, 4.0), NORMAL_DEV(b, 1.0, 4.0));
  }
}

TEST(EntryPoints, WrappersWidenTheSinglePrecisionDeviates) {
  CombinedGenerator g;
  RNG_SEED(g, 99);
  // The copy replays each draw of g through the single-precision routines. Every call on g
  // therefore needs its counterpart on c, or all later comparisons shift.
  CombinedGenerator c = g;
  EXPECT_EQ(UNIFORM_AB(g), static_cast<double>(c.UNIDEV()));
  EXPECT_EQ(UNIFORM01(g), static_cast<double>(c.UNIDEV()));
  const double u = static_cast<double>(c.UNIDEV());
  EXPECT_EQ(UNIFORM_AB(g, 3.0, -1.0), 3.0 + u * (-4.0));  // bounds in any order
  c.UNIDEV();
  EXPECT_EQ(UNIFORM_AB(g, 2.0, 2.0), 2.0);  // one draw all the same
  EXPECT_EQ(UNIFORM_INT(g, 3, 3), 3);
  // UNIFORM_INT spends a draw even on the one-value range 3 to 3, whereas IGNUIN draws nothing
  // when its bounds are equal.
  c.UNIDEV();
  EXPECT_EQ(g.current_seeds(1).first, c.current_seeds(1).first);
  const double z = static_cast<double>(STDNOR(c));
  // The third argument is a variance, so 2.0 scales the deviate by the square root of 2.
  EXPECT_EQ(NORMAL_DEV(g, 5.0, 2.0), 5.0 + std::sqrt(2.0) * z);
  EXPECT_EQ(NORMAL_DEV(g), static_cast<double>(STDNOR(c)));
  // A variance of 0 returns the mean and draws nothing.
  EXPECT_EQ(NORMAL_DEV(g, 5.0, 0.0), 5.0);
  EXPECT_EQ(g.current_seeds(1).second, c.current_seeds(1).second);
  // A chi-square deviate with df degrees of freedom is twice a gamma deviate of shape df/2: shape
  // 1 for 2 degrees, 2.5 for 5.
  const float g1 = STDGAM(c, 1.0f);
  EXPECT_EQ(SCALED_CHISQ(g, 1.0, 2), static_cast<double>(2.0f * g1));
  const float g2 = STDGAM(c, 2.5f);
  EXPECT_EQ(INV_SCALED_CHISQ(g, 3.0, 5), 1.0 / (3.0 * static_cast<double>(2.0f * g2)));
}

TEST(EntryPoints, UniformIntegersCoverTheirRangeEvenly) {
  CombinedGenerator g;
  RNG_SEED(g, 5);
  int count[4] = {0, 0, 0, 0};
  for (int k = 0; k < 8000; ++k) {
    const int v = UNIFORM_INT(g, -1, 2);
    ASSERT_GE(v, -1);
    ASSERT_LE(v, 2);
    ++count[v + 1];
  }
  // The standard deviation of a count is about 39, so 150 is nearly four deviations.
  for (int c : count) EXPECT_NEAR(c, 2000, 150);
}

}  // namespace
