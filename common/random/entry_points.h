// The double-precision front of the combined generator: seeding and uniform,
// normal and chi-square deviates in the sampler's own precision. Each wraps
// UNIDEV, STDNOR or STDGAM; their single-precision results are widened
// exactly to double before any further arithmetic.
#pragma once

#include <cstdint>
#include <optional>

#include "common/random/combined_generator.h"

namespace zav::random {

// Seeds virtual generator 1 with (seed, seed): the constants, one discarded
// UNIDEV draw (which seeds all generators with the defaults when nothing was
// seeded yet), then SETSD. A seed outside 1..2147483398 is refused by SETSD.
void RNG_SEED(CombinedGenerator& gen, std::int32_t seed);

double UNIFORM01(CombinedGenerator& gen);
// a + u (b - a), a = 0 and b = 1 by default (no order of a and b required).
double UNIFORM_AB(CombinedGenerator& gen, std::optional<double> a = std::nullopt,
                  std::optional<double> b = std::nullopt);
// a + floor(u (b - a + 1)), a <= b.
std::int32_t UNIFORM_INT(CombinedGenerator& gen, std::int32_t a, std::int32_t b);
// mean + sqrt(var) z; a variance <= 0 returns the mean without a draw.
double NORMAL_DEV(CombinedGenerator& gen, std::optional<double> mean = std::nullopt,
                  std::optional<double> var = std::nullopt);
// s times a chi-square deviate with df degrees of freedom, and its reciprocal.
double SCALED_CHISQ(CombinedGenerator& gen, double s, std::int32_t df);
double INV_SCALED_CHISQ(CombinedGenerator& gen, double s, std::int32_t df);

}  // namespace zav::random
