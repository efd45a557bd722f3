// The sign of a diagonal element of the inverse of the mixed-model
// equations (a prediction error variance). The element d has the units of
// the inverse of the equation's own diagonal c; for a positive definite
// matrix d >= 1 / c, so d c is at least 1 for every equation that is not
// dependent, and exactly 0 for one that is (its row and column zeroed).
// d c is compared with a bound far below 1 and far above rounding: data
// in any units, covariables in any units, give the same verdict, and at
// data of order 1 (c of order 1) it is the bound on d itself.
#pragma once

#include <cmath>

namespace zav::mme {

inline constexpr double kPevRounding = 1e-18;

// +1 when d counts as positive, -1 as negative, 0 as zero; c not positive
// or not finite (no diagonal known) counts as 1.
inline int pev_sign(double d, double c) {
  const double x = std::isfinite(c) && c > 0.0 ? d * c : d;
  return x > kPevRounding ? 1 : x < -kPevRounding ? -1 : 0;
}

}  // namespace zav::mme
