// The kernel for the traits of one type code: only the observed traits of
// that code are drawn, each to the side of 0 its input value gives (below
// 1e-5 counting as negative for the mixture code), from its normal
// distribution given the record's other residuals.
#include "gibbs/liabilities.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/random/entry_points.h"

namespace {

using zav::Array1;
using zav::Array2;
using zav::gibbs::QornState;
using zav::gibbs::RecordLatent;

struct Record {
  QornState st;
  RecordLatent x;
  Array2<double> R{3, 3, 0.0};
  explicit Record(int code2) {
    st.NT = 3;
    st.mi.MODEL.assign(3, {});
    st.mi.MODEL(1).trait_type = 1;
    st.mi.MODEL(2).trait_type = code2;
    st.mi.MODEL(3).trait_type = code2;
    zav::random::RNG_SEED(st.rng.combined, 2718);
    x.e.assign(3, 0.0);
    x.eta.assign(3, 0.0);
    // Trait 2 regresses on trait 1 with coefficient 0.8 and conditional
    // variance 0.36; trait 3 is independent of both.
    R(1, 1) = R(2, 2) = R(3, 3) = 1.0;
    R(2, 1) = R(1, 2) = 0.8;
  }
};

TEST(TruncliabPattern, DrawsTheObservedTraitsOfItsCodeToTheSideOfTheirInput) {
  struct Case {
    int code;
    double input2;  // the input value of trait 2
    bool positive;  // the side of its liability
  };
  for (const Case c :
       {Case{4, 1.0, true}, Case{4, -0.5, false}, Case{5, 5e-6, false}, Case{5, 2e-5, true}}) {
    SCOPED_TRACE(c.code);
    SCOPED_TRACE(c.input2);
    Record r(c.code);
    Array1<double> input(3, 0.0);
    input(1) = 7.0;
    input(2) = c.input2;
    input(3) = 1.0;
    // Trait 3 not observed (pattern bit 0 clear): it keeps its residual.
    const std::int32_t pattern = 0b110;
    const int draws = 4000;
    double sum = 0.0;
    for (int k = 0; k < draws; ++k) {
      r.x.e(1) = 1.0;
      r.x.e(3) = 0.25;
      r.x.eta(2) = 0.3;
      zav::gibbs::TRUNCLIAB_PATTERN(r.st, r.x, pattern, r.R, c.code, input);
      ASSERT_EQ(r.x.e(1), 1.0);   // another code: not drawn
      ASSERT_EQ(r.x.e(3), 0.25);  // not observed: not drawn
      const double liability = r.x.eta(2) + r.x.e(2);
      ASSERT_EQ(liability > 0.0, c.positive) << liability;
      sum += r.x.e(2);
    }
    // e2 given e1 = 1: N(0.8, 0.36) truncated to e2 > -0.3 or e2 < -0.3.
    const double sd = 0.6, a = (-0.3 - 0.8) / sd;
    const double phi = std::exp(-0.5 * a * a) / std::sqrt(2.0 * M_PI);
    const double upper = 0.5 * std::erfc(a / std::sqrt(2.0));  // P(z > a)
    const double mean = c.positive ? 0.8 + sd * phi / upper : 0.8 - sd * phi / (1.0 - upper);
    EXPECT_NEAR(sum / draws, mean, 0.03);
  }
}

}  // namespace
