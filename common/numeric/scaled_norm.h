// The Euclidean norm of a vector, scaled by its largest magnitude so that
// it neither overflows nor underflows (a diverged iterate of 1e200 still
// shows its norm); a value that is not finite gives its own kind.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>

namespace zav {

inline double scaled_norm(std::span<const double> v) {
  double big = 0.0;
  for (const double x : v) {
    if (!std::isfinite(x)) return std::isnan(x) ? x : std::fabs(x);
    big = std::max(big, std::fabs(x));
  }
  if (big == 0.0) return 0.0;
  double sum = 0.0;
  for (const double x : v) sum += (x / big) * (x / big);
  return big * std::sqrt(sum);
}

// The factor that takes an equation to the unit-diagonal scale, d^-1/2 for
// its diagonal d; 1 where d is not positive or not finite.
inline double unit_diagonal_scale(double d) {
  return d > 0.0 && std::isfinite(d) ? 1.0 / std::sqrt(d) : 1.0;
}

}  // namespace zav
