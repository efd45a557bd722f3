/*
 * Checks the normal quantile and three routines for the normal tails and density against the C
 * library's erfc and exp, and against tabulated values. The quantile tests also close a loop: a
 * probability made from x must lead back to x. Tolerances follow the precision of each routine,
 * and past a routine's cut-off the results are compared exactly with 0 and 1.
 */
#include "common/numeric/normal_dist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Independent reference: PHI(x) and 1 - PHI(x) from the C library's erfc.
double ref_lower(double x) {
  // PHI(x) = erfc(-x/sqrt(2))/2. For negative x this gives the small tail directly, without the
  // cancellation that 1 minus a number close to 1 would bring.
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}
double ref_upper(double x) {
  return 0.5 * std::erfc(x / std::sqrt(2.0));
}

TEST(NormalQuantile, KnownValuesInAllThreeRegions) {
  struct Case {
    double p, x;
  };
  // Central region, |p - 0.5| <= 0.425, then the two tail regions
  // (sqrt(-ln p) <= 5 and beyond).
  const Case cases[] = {
      {0.975, 1.959963984540054},  {0.025, -1.959963984540054},  {0.9, 1.2815515655446004},
      {0.8, 0.8416212335729143},   {0.001, -3.090232306167813},  {1e-10, -6.361340902404056},
      {1e-20, -9.262340089798408}, {1e-300, -37.04709629936120},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that the routine itself writes the 0 on success.
    std::int32_t fault = -1;
    EXPECT_NEAR(zav::NORMAL_QUANTILE_DP(c.p, fault), c.x, 4e-15 * std::fabs(c.x)) << c.p;
    EXPECT_EQ(fault, 0);
  }
  std::int32_t fault = -1;
  EXPECT_EQ(zav::NORMAL_QUANTILE_DP(0.5, fault), 0.0);
  EXPECT_EQ(fault, 0);
}

TEST(NormalQuantile, OutsideTheOpenUnitIntervalIsAFault) {
  for (double p : {0.0, 1.0, -0.25, 1.5}) {
    std::int32_t fault = 0;
    // A fault returns 0.0, which is also the correct quantile of 0.5, so a caller can tell the two
    // apart only by the fault flag.
    EXPECT_EQ(zav::NORMAL_QUANTILE_DP(p, fault), 0.0) << p;
    EXPECT_EQ(fault, 1) << p;
    // Cleared again so that the single-precision form has to raise the flag itself.
    fault = 0;
    EXPECT_EQ(zav::NORMAL_QUANTILE_SP(static_cast<float>(p), fault), 0.0f) << p;
    EXPECT_EQ(fault, 1) << p;
  }
}

TEST(NormalQuantile, InvertsTheDistributionFunction) {
  // Lower tail and centre, where PHI(x) keeps its full relative precision.
  for (double x = -9.5; x <= 1.5; x += 0.0625) {
    std::int32_t fault = -1;
    const double q = zav::NORMAL_QUANTILE_DP(ref_lower(x), fault);
    // The bound is absolute for |x| below 1 and relative beyond, so it doesn't shrink to nothing
    // near x = 0.
    EXPECT_NEAR(q, x, 1e-13 * std::max(1.0, std::fabs(x))) << x;
    // Hart's approximation closes the same loop to its own precision (its
    // relative error in the far tail is about 1e-8).
    double p, pq, pdf;
    zav::NORMAL_CDF_PDF(x, p, pq, pdf);
    EXPECT_NEAR(zav::NORMAL_QUANTILE_DP(p, fault), x, 2e-9) << x;
  }
}

TEST(NormalQuantile, SinglePrecisionFormAgreesToAboutSevenDigits) {
  for (double x = -8.0; x <= 5.0; x += 0.125) {
    // At x = 5 the upper tail is about 2.9e-7, several float steps of 6e-8 below 1, so the cast
    // does not round p to 1, which would be a fault.
    const float p = static_cast<float>(ref_lower(x));
    std::int32_t fault = -1, fault_dp = -1;
    const float sp = zav::NORMAL_QUANTILE_SP(p, fault);
    // Takes the rounded float p, not the original double, so that both forms invert the same
    // number and the rounding of p does not count as a difference.
    const double dp = zav::NORMAL_QUANTILE_DP(static_cast<double>(p), fault_dp);
    EXPECT_EQ(fault, 0);
    EXPECT_NEAR(sp, dp, 1e-6 * std::max(1.0, std::fabs(dp))) << x;
  }
  std::int32_t fault = -1;
  EXPECT_NEAR(zav::NORMAL_QUANTILE_SP(0.975f, fault), 1.959964f, 1e-6f);
}

TEST(NormalTail, MatchesTheReferenceAndItsCutOffs) {
  for (double x = -18.0; x <= 18.0; x += 0.25) {
    // The flag true asks for the upper tail and false for the lower one.
    const double up = zav::NORMAL_TAIL(x, true);
    const double lo = zav::NORMAL_TAIL(x, false);
    // The central constants of this routine carry a relative error of 1e-7.
    EXPECT_NEAR(up, ref_upper(x), 1e-16 + 2e-7 * ref_upper(x)) << x;
    if (std::fabs(x) <= 7.0) {
      EXPECT_NEAR(up + lo, 1.0, 1e-15) << x;
    }
  }
  EXPECT_EQ(zav::NORMAL_TAIL(8.0, false), 1.0);
  const double far = zav::NORMAL_TAIL(8.0, true);
  EXPECT_NEAR(far, 6.22096057427e-16, 1e-19);
  EXPECT_EQ(zav::NORMAL_TAIL(-8.0, false), far);  // symmetry below -7
  EXPECT_EQ(zav::NORMAL_TAIL(-8.0, true), 1.0);
  // The upper tail is cut to exactly 0 somewhere above 18.5, where it is still positive, and at
  // the latest at 19.
  EXPECT_EQ(zav::NORMAL_TAIL(19.0, true), 0.0);
  EXPECT_GT(zav::NORMAL_TAIL(18.5, true), 0.0);
}

TEST(NormalCdfPdf, HartApproximationIsAccurateToDoublePrecision) {
  for (double x = -36.0; x <= 36.0; x += 0.1875) {
    double p, q, pdf;
    zav::NORMAL_CDF_PDF(x, p, q, pdf);
    // The smaller of the two tails is compared, because an error in it would be lost in the one
    // close to 1.
    const double tail = x < 0 ? p : q;
    const double ref = ref_upper(std::fabs(x));
    // Near full precision in the centre, about 1e-8 relative in the tails.
    const double rel = std::fabs(x) < 3.0 ? 1e-13 : 2e-8;
    EXPECT_NEAR(tail, ref, rel * ref + 1e-300) << x;
    EXPECT_EQ(p + q, 1.0) << x;
    EXPECT_NEAR(pdf, std::exp(-0.5 * x * x) / std::sqrt(2.0 * M_PI), 1e-15 * pdf + 1e-300) << x;
  }
  double p, q, pdf;
  zav::NORMAL_CDF_PDF(0.0, p, q, pdf);
  EXPECT_EQ(p, 0.5);
  EXPECT_EQ(q, 0.5);
  EXPECT_DOUBLE_EQ(pdf, 0.3989422804014327);
  // The true density at 40 has the factor exp(-800), about 4e-348, which is below the smallest
  // double, so 0 is the nearest value there.
  zav::NORMAL_CDF_PDF(40.0, p, q, pdf);
  EXPECT_EQ(p, 1.0);
  EXPECT_EQ(q, 0.0);
  EXPECT_EQ(pdf, 0.0);
  zav::NORMAL_CDF_PDF(-40.0, p, q, pdf);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(q, 1.0);
  EXPECT_EQ(pdf, 0.0);
}

TEST(NormalCdfPdf2, MatchesTheReferenceUpToItsCutOff) {
  for (double x = -12.5; x <= 12.5; x += 0.125) {
    double p, q, pdf;
    zav::NORMAL_CDF_PDF2(x, p, q, pdf);
    // For probabilities under 1e-6 the absolute term 1e-16 outweighs the relative one, so far
    // tails are held only to 1e-16.
    EXPECT_NEAR(p, ref_lower(x), 1e-16 + 1e-10 * ref_lower(x)) << x;
    EXPECT_NEAR(q, ref_upper(x), 1e-16 + 1e-10 * ref_upper(x)) << x;
    // Its density constant 0.398942280385 is 1/sqrt(2 pi) to 4e-11.
    EXPECT_NEAR(pdf, std::exp(-0.5 * x * x) / std::sqrt(2.0 * M_PI), 1e-10 * pdf) << x;
  }
  double p, q, pdf;
  // The true density at 13 is about 8e-38, well within double range, so these zeros come from the
  // routine's cut-off. At 12.5 the density must still be non-zero, as its tolerance above scales
  // with pdf itself.
  zav::NORMAL_CDF_PDF2(13.0, p, q, pdf);
  EXPECT_EQ(p, 1.0);
  EXPECT_EQ(q, 0.0);
  EXPECT_EQ(pdf, 0.0);
  zav::NORMAL_CDF_PDF2(-13.0, p, q, pdf);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(q, 1.0);
  EXPECT_EQ(pdf, 0.0);
}

}  // namespace
