// The test that an equation a factorisation took as dependent really is
// one: the solution of the system without it must satisfy its row as well,
// to the accuracy of the solution itself.
//
// The measure is the componentwise backward error of the row,
// |b_i - sum_j a_ij x_j| / (|b_i| + sum_j |a_ij x_j|), which does not change
// when an equation or an unknown is multiplied by a constant (a change of
// units). The rounding level of a stable solve grows with the order like
// the rounding of long sums, sqrt(n) eps, but is at least 64 eps; true
// dependencies of mixed-model equations stay below 10 times it, and a row
// that is off by more than kDependentRows times it is not dependent.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zav::solve {

inline double rounding_level(std::int64_t n) {
  return std::max(64.0, std::sqrt(static_cast<double>(n))) * std::numeric_limits<double>::epsilon();
}

inline constexpr double kDependentRows = 1e4;

inline double dependent_row_limit(std::int64_t n) {
  return kDependentRows * rounding_level(n);
}

// The backward error of one row from its residual r = b_i - sum a_ij x_j
// and its scale |b_i| + sum |a_ij x_j|: 0 for an exact row, infinite for a
// residual without a scale.
inline double row_backward_error(double residual, double scale) {
  if (residual == 0.0) return 0.0;
  if (scale == 0.0) return std::numeric_limits<double>::infinity();
  return std::fabs(residual) / scale;
}

}  // namespace zav::solve
