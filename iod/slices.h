// The parallel regions of ZAV5 cut their work into T contiguous slices,
// T being the thread count stored in MODINF: slice t (0-based) covers
// [t*chunk, (t+1)*chunk) with chunk = n / T, the last slice up to n. Every
// slice is processed whatever number of threads the runtime gives (a thread
// may take several slices, or one thread all of them), and what a slice
// computes does not depend on which thread runs it, so results are the
// same on any number of threads.
#pragma once

#include <cstdint>

namespace zav::iod {

struct Slice {
  std::int64_t lo = 0, hi = 0;  // 0-based, hi exclusive
};

inline Slice slice_of(std::int32_t t, std::int32_t T, std::int64_t n) {
  const std::int64_t chunk = n / T;
  return {t * chunk, t == T - 1 ? n : (t + 1) * chunk};
}

// f(t, slice) for t = 0..T-1, in parallel.
template <class F>
void for_slices(std::int32_t T, std::int64_t n, F&& f) {
#pragma omp parallel for schedule(static, 1)
  for (std::int32_t t = 0; t < T; ++t) f(t, slice_of(t, T, n));
}

}  // namespace zav::iod
