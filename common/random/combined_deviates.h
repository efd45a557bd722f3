// Single-precision deviates of the combined generator (combined_generator.h):
// every uniform number u is one UNIDEV draw of the current virtual generator,
// with its set-up on demand, so the routines work without explicit seeding.
// Arithmetic is IEEE single precision, each formula left to right as written.
//
// STDNOR              standard normal, method FL (fl_normal.h)
// STDGAM(a)           standard gamma with shape a > 0 (mean a): Ahrens and
//                     Dieter's GD for a >= 1, GS for a < 1; keeps its set-up
//                     for the last shapes in gen.gamma
// EXP_DEVIATE         standard exponential (Ahrens and Dieter's SA)
// GENCHI(df)          2 STDGAM(df/2), df > 0
// GAMMA_DEVIATE(a,r)  STDGAM(r)/a (rate a, shape r)
// GENUNF(low,high)    low + (high - low) u, low <= high
// NORMAL_DEVIATE_SP   sd z + av
// SETGMN_SP, MVN_DEVIATE_SP, SCHOL: SETGMN, GENMVN, DCHOL of
//                     ranmar_deviates.h in single precision
// MVN_COV_DEVIATE_SP  SETGMN_SP into a local vector, then one deviate
//
// A shape <= 0 for STDGAM, df <= 0 for GENCHI, low > high for GENUNF and the
// failures of SETGMN_SP write their lines and end the run with exit status 16.
#pragma once

#include <cstdint>

#include "common/dense/matrix_ref.h"
#include "common/random/combined_generator.h"

namespace zav::random {

float STDNOR(CombinedGenerator& gen);
float STDGAM(CombinedGenerator& gen, float a);
float EXP_DEVIATE(CombinedGenerator& gen);
float GENCHI(CombinedGenerator& gen, float df);
float GAMMA_DEVIATE(CombinedGenerator& gen, float a, float r);
float GENUNF(CombinedGenerator& gen, float low, float high);
float NORMAL_DEVIATE_SP(CombinedGenerator& gen, float av, float sd);

void SETGMN_SP(dense::VecRef<const float> meanv, dense::MatRef<float> covm, std::int32_t p,
               dense::VecRef<float> parm);
void MVN_DEVIATE_SP(CombinedGenerator& gen, dense::VecRef<const float> parm, dense::VecRef<float> x,
                    dense::VecRef<float> work);
void MVN_COV_DEVIATE_SP(CombinedGenerator& gen, dense::VecRef<const float> meanv,
                        dense::MatRef<float> covm, std::int32_t p, dense::VecRef<float> x);
void SCHOL(dense::MatRef<float> a, std::int32_t lda, std::int32_t n, std::int32_t& info);

}  // namespace zav::random
