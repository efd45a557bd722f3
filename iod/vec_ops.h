// Vector operations of the solvers, cut into NTHREADS slices whose partial
// sums are added in slice order: the results depend on the stored thread
// count only, never on the threads the runtime gives.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "iod/slices.h"

namespace zav::iod {

template <class F>
double slice_sum(std::int32_t T, std::int64_t n, F&& part) {
  std::vector<double> s(static_cast<std::size_t>(T), 0.0);
  for_slices(T, n, [&](std::int32_t t, Slice sl) { s[static_cast<std::size_t>(t)] = part(sl); });
  double total = 0.0;
  for (const double v : s) total += v;
  return total;
}

inline double dot(std::int32_t T, std::int64_t n, const double* a, const double* b) {
  return slice_sum(T, n, [&](Slice sl) {
    double s = 0.0;
    for (std::int64_t i = sl.lo; i < sl.hi; ++i) s += a[i] * b[i];
    return s;
  });
}

// y := y + a x
inline void axpy(std::int32_t T, std::int64_t n, double a, const double* x, double* y) {
  for_slices(T, n, [&](std::int32_t, Slice sl) {
    for (std::int64_t i = sl.lo; i < sl.hi; ++i) y[i] += a * x[i];
  });
}

// Over elements lo..hi-1 (0-based) of x and y: |x - y|, |x| (Euclidean
// norms) and the largest |x(i) - y(i)|.
struct RangeStats {
  double diff = 0.0, norm = 0.0, max = 0.0;
};
RangeStats range_stats(std::int32_t T, std::int64_t lo, std::int64_t hi, const double* x,
                       const double* y);

}  // namespace zav::iod
