/*
 * Turns the single-precision draws of the combined generator into double-precision deviates by
 * shifting and scaling them. Each call advances the current generator of the object passed in, so
 * the order of calls decides which values come out.
 */
#include "common/random/entry_points.h"

#include <cmath>

#include "common/random/combined_deviates.h"

namespace zav::random {

namespace {

// 2 g with g = STDGAM(df/2), the doubling in single precision, widened.
double chisq_deviate(CombinedGenerator& gen, std::int32_t df) {
  // A chi-square deviate is twice a gamma deviate of half the shape: df = 5 asks for shape 2.5.
  const float a = static_cast<float>(df) * 0.5f;
  const float g = STDGAM(gen, a);
  return static_cast<double>(2.0f * g);
}

}  // namespace

void RNG_SEED(CombinedGenerator& gen, std::int32_t seed) {
  gen.RNGCONST();
  (void)gen.UNIDEV();
  // This must follow the draw, which on an unseeded object runs SEEDALL and would overwrite a pair
  // set earlier.
  gen.SETSD(seed, seed);
}

double UNIFORM01(CombinedGenerator& gen) {
  return static_cast<double>(gen.UNIDEV());
}

double UNIFORM_AB(CombinedGenerator& gen, std::optional<double> a, std::optional<double> b) {
  const double lo = a.value_or(0.0), hi = b.value_or(1.0);
  const double u = static_cast<double>(gen.UNIDEV());
  return lo + u * (hi - lo);
}

std::int32_t UNIFORM_INT(CombinedGenerator& gen, std::int32_t a, std::int32_t b) {
  const double u = static_cast<double>(gen.UNIDEV());
  // The count is formed in 64 bits because b - a + 1 can exceed 32 bits.
  const std::int64_t n = static_cast<std::int64_t>(b) - a + 1;
  return static_cast<std::int32_t>(
      a + static_cast<std::int64_t>(std::floor(u * static_cast<double>(n))));
}

double NORMAL_DEV(CombinedGenerator& gen, std::optional<double> mean, std::optional<double> var) {
  const double m = mean.value_or(0.0), v = var.value_or(1.0);
  if (v <= 0.0) return m;
  const double z = static_cast<double>(STDNOR(gen));
  return m + std::sqrt(v) * z;
}

double SCALED_CHISQ(CombinedGenerator& gen, double s, std::int32_t df) {
  return s * chisq_deviate(gen, df);
}

double INV_SCALED_CHISQ(CombinedGenerator& gen, double s, std::int32_t df) {
  return 1.0 / (s * chisq_deviate(gen, df));
}

}  // namespace zav::random
