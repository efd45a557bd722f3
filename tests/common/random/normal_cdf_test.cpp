// Normal distribution function, quantile and the four-way solver.
#include "common/random/normal_cdf.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "random_test_support.h"

namespace {

using namespace zav::random;

// Checks CUMNORMAL, the quantile routines and the solver CDFNORMAL against stated values, erfc and
// one another. CUMNORMAL hands back the lower and upper tail through r and c, and the quantile
// results are fed back through it to close the loop. A NormalKept object carries mean and standard
// deviation from one call to the next, so calls that share one depend on their order. The last
// test expects exit code 16 when the standard deviation is not positive.
TEST(NormalCdf, CumnormalMatchesStatedValuesAndTheComplementaryErrorFunction) {
  double r, c;
  CUMNORMAL(0.0, r, c);
  EXPECT_EQ(r, 0.5);
  EXPECT_EQ(c, 0.5);
  CUMNORMAL(1.0, r, c);
  EXPECT_NEAR(r, 0.8413447460685, 5e-14);
  EXPECT_NEAR(c, 0.1586552539315, 5e-14);
  CUMNORMAL(-1.96, r, c);
  EXPECT_NEAR(r, 0.02499789514822, 5e-15);
  EXPECT_NEAR(c, 0.9750021048518, 5e-14);
  // The true lower tail is about 1e-309, below DBL_MIN, and must come back as exactly 0 rather
  // than as a subnormal number.
  CUMNORMAL(-37.6, r, c);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(c, 1.0);
  CUMNORMAL(40.0, r, c);
  EXPECT_EQ(r, 1.0);
  EXPECT_EQ(c, 0.0);
  // The far tails that the truncated draws meet as their open bounds.
  for (const double x : {-99999.0, -39.99, -1.0e8, 41.5, 99999.0}) {
    CUMNORMAL(x, r, c);
    EXPECT_EQ(r, x > 0.0 ? 1.0 : 0.0) << x;
    EXPECT_EQ(c, x > 0.0 ? 0.0 : 1.0) << x;
  }
  // All three regions, both signs, against erfc to near full precision (the
  // reference's own error grows with x^2: its argument x/sqrt(2) is rounded).
  for (double x = -30.0; x <= 8.0; x += 0.0731) {
    CUMNORMAL(x, r, c);
    const double lower = 0.5 * std::erfc(-x / std::sqrt(2.0)),
                 upper = 0.5 * std::erfc(x / std::sqrt(2.0));
    // The bound is relative because the lower tail at x = -30 is near 5e-198, where an absolute
    // tolerance would accept 0. There rel is 1e-14 + 3e-16 * 900 = 2.8e-13.
    const double rel = 1e-14 + 3e-16 * x * x;
    EXPECT_NEAR(r, lower, rel * lower) << x;
    EXPECT_NEAR(c, upper, rel * upper) << x;
  }
  CUMNORMAL(std::nan(""), r, c);
  EXPECT_TRUE(std::isnan(r));
}

TEST(NormalCdf, MachineConstantsAndPolynomial) {
  EXPECT_EQ(MACHPAR(1), DBL_EPSILON);
  EXPECT_EQ(MACHPAR(0), DBL_EPSILON);
  EXPECT_EQ(MACHPAR(2), DBL_MIN);
  EXPECT_EQ(MACHPAR(3), DBL_MAX);
  EXPECT_EQ(IMACHPAR(3), 2147483647);
  EXPECT_EQ(IMACHPAR(9), -1021);
  const double a[3] = {1.0, 2.0, 3.0};
  // Coefficients run from the constant term up: 1 + 2*2 + 3*4 = 17. A length of 1 uses a[0] alone.
  EXPECT_EQ(POLYVAL(a, 3, 2.0), 17.0);
  EXPECT_EQ(POLYVAL(a, 1, 2.0), 1.0);
}

TEST(NormalCdf, QuantileWithItsClampAndKeptPair) {
  NormalKept kept;
  double p = 0.0;
  EXPECT_NEAR(NORMAL_INVCDF(kept, p), -6.3613409, 5e-8);
  EXPECT_EQ(p, 1.000000013351432e-10);
  p = 1.0;
  EXPECT_NEAR(NORMAL_INVCDF(kept, p), 6.3613409, 5e-8);
  EXPECT_EQ(p, 0.9999999999);
  p = 0.3;
  EXPECT_NEAR(NORMAL_INVCDF(kept, p), -0.5244005127, 5e-11);
  // The quantile inverts CUMNORMAL to the Newton tolerance.
  for (double q = 1e-9; q < 1.0; q = q * 3.7 + 0.01) {
    // A copy goes in because the call writes a clamped value back into its argument, while q must
    // survive to step the loop through about 1e-9, 0.01, 0.047, 0.184 and 0.69.
    double pp = q, r, c;
    const double x = NORMAL_INVCDF(kept, pp);
    CUMNORMAL(x, r, c);
    EXPECT_NEAR(r, q, 1e-12 * q) << q;
  }
  p = 0.975;
  EXPECT_NEAR(NORMAL_INVCDF(kept, p, 10.0, 2.0), 10.0 + 2.0 * 1.959963984540054, 1e-12);
  // The standard quantile of 0.5 is 0, so the next result shows the kept mean of 10 and does not
  // depend on the kept deviation.
  p = 0.5;
  EXPECT_NEAR(NORMAL_INVCDF(kept, p), 10.0, 1e-12);  // the kept pair
  EXPECT_NEAR(INVNORMAL(0.025, 0.975), -1.959963984540054, 1e-12);
  EXPECT_NEAR(INVNORMAL_START(0.025), -1.96, 3e-3);
}

TEST(NormalCdf, NormalcdfKeepsItsMeanAndSd) {
  NormalKept kept;
  EXPECT_NEAR(NORMALCDF(kept, 2.0, 1.0), 0.8413447460685, 5e-14);
  EXPECT_NEAR(NORMALCDF(kept, 2.0), 0.8413447460685, 5e-14);
  EXPECT_EQ(kept.cdf_mean, 1.0);
  EXPECT_EQ(kept.inv_mean, 0.0);  // the quantile's pair is separate
  // nullopt leaves the kept mean 1 in force while the deviation becomes 2: (3 - 1) / 2 = 1 gives
  // the same probability as before.
  EXPECT_NEAR(NORMALCDF(kept, 3.0, std::nullopt, 2.0), 0.8413447460685, 5e-14);
  EXPECT_EQ(NORMALPDF(0.0), 0.3989422748506426);
}

TEST(NormalCdf, SolverArgumentTestsInOrder) {
  struct Case {
    std::int32_t which;
    double p, q, sd;
    std::int32_t status;
    double bound;
  };
  // The row with p = 1.5 also breaks p + q = 1 but reports -2, so the range tests precede the sum
  // test. Values that the chosen direction computes are not tested: which = 1 passes over 0.3 +
  // 0.8 and stops at the zero sd, and which = 4 accepts sd = -1.
  const Case cases[] = {{0, 0.5, 0.5, 1, -1, 1}, {7, 0.5, 0.5, 1, -1, 4},  {2, 0.0, 1.0, 1, -2, 0},
                        {2, 1.5, 0.5, 1, -2, 1}, {3, 0.5, 0.0, 1, -3, 0},  {2, 0.3, 0.8, 1, 3, 1},
                        {1, 0.3, 0.8, 0, -6, 0}, {3, 0.5, 0.5, -1, -6, 0}, {4, 0.5, 0.5, -1, 0, 0}};
  for (const Case& k : cases) {
    double p = k.p, q = k.q, x = 1.0, mean = 0.0, sd = k.sd, bound = -99.0;
    std::int32_t status = 99;
    CDFNORMAL(k.which, p, q, x, mean, sd, status, bound);
    EXPECT_EQ(status, k.status) << k.which << " " << k.p << " " << k.q;
    if (k.status != 0) {
      EXPECT_EQ(bound, k.bound) << k.which;
      EXPECT_EQ(x, 1.0);
      EXPECT_EQ(p, k.p);
    }
  }
  // The four directions agree with one another.
  double p = 0, q = 0, x = 3.0, mean = 1.0, sd = 2.0, bound = 0;
  std::int32_t status = 1;
  // (3 - 1) / 2 = 1 fixes p and q, which then serve as input to the three calls below; these must
  // recover x = 3, mean = 1 and sd = 2.
  CDFNORMAL(1, p, q, x, mean, sd, status, bound);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(p, 0.8413447460685, 5e-14);
  EXPECT_NEAR(p + q, 1.0, 1e-15);
  double x2 = 0.0;
  CDFNORMAL(2, p, q, x2, mean, sd, status, bound);
  EXPECT_NEAR(x2, 3.0, 1e-12);
  double m3 = 0.0;
  CDFNORMAL(3, p, q, x, m3, sd, status, bound);
  EXPECT_NEAR(m3, 1.0, 1e-12);
  double s4 = -5.0;
  CDFNORMAL(4, p, q, x, mean, s4, status, bound);
  EXPECT_NEAR(s4, 2.0, 1e-12);
}

TEST(NormalCdfDeathTest, StandardDeviationNotPositiveEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  NormalKept kept;
  double p = 0.5;
  // The comma expression runs in the child process, so the redirection does not touch the parent's
  // standard output.
  EXPECT_EXIT((random_test::to_stderr(), NORMALCDF(kept, 1.0, 0.0, 0.0)),
              testing::ExitedWithCode(16), "Parameters for NORMALCDF incorrect");
  EXPECT_EXIT((random_test::to_stderr(), NORMAL_INVCDF(kept, p, 0.0, -1.0)),
              testing::ExitedWithCode(16), "Parameters for NORMAL_INVCDF incorrect");
}

}  // namespace
