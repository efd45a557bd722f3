// Standard normal distribution: quantile, distribution function, tails and
// density, each a published approximation. They differ in precision and in
// the cut-offs beyond which they return limiting values; callers pick the one
// whose numbers they rely on.
#pragma once

#include <cstdint>

namespace zav {

// Inverse of the standard normal distribution function, AS 241 PPND7
// (about 7 digits), computed in single precision throughout. For p <= 0 or
// p >= 1 the result is 0 with fault = 1; otherwise fault = 0.
float NORMAL_QUANTILE_SP(float p, std::int32_t& fault);

// The same, AS 241 PPND16 (about 16 digits), in double precision.
double NORMAL_QUANTILE_DP(double p, std::int32_t& fault);

// AS 66: the upper tail 1 - PHI(x) when `upper`, else PHI(x). Beyond |x| = 7
// the lower tail of |x| is 1, and the upper tail is 0 beyond 18.66.
double NORMAL_TAIL(double x, bool upper);

// Hart's double-precision approximation with a continued fraction in the
// far tail: p = PHI(x), q = 1 - PHI(x), pdf = phi(x). Limits beyond |x| = 37.
void NORMAL_CDF_PDF(double x, double& p, double& q, double& pdf);

// The AS 66 form with its own constants and one cut-off (|x| > 12.7 gives
// the limits and a zero density): p = PHI(x), q = 1 - PHI(x), pdf = phi(x).
void NORMAL_CDF_PDF2(double x, double& p, double& q, double& pdf);

}  // namespace zav
