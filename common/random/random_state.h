// The whole state of the random-number library for one run: the RANMAR
// stream with its saved copy, the combined generator (with the kept values
// of its gamma deviates) and the kept mean/standard-deviation pairs of the
// normal distribution functions. The sampler owns one and passes the part a
// routine draws from; nothing of it is global.
#pragma once

#include "common/random/combined_generator.h"
#include "common/random/normal_cdf.h"
#include "common/random/ranmar.h"

namespace zav::random {

struct RandomState {
  Ranmar ranmar;
  CombinedGenerator combined;
  NormalKept normal;
};

}  // namespace zav::random
