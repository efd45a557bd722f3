// The parallel regions of ZAV5 cut their work into T contiguous slices,
// T being the thread count stored in MODINF: slice t (0-based) covers
// [t*chunk, (t+1)*chunk) with chunk = n / T, the last slice up to n. Every
// slice is processed whatever number of threads the runtime gives (a thread
// may take several slices, or one thread all of them), and what a slice
// computes does not depend on which thread runs it, so results are the
// same on any number of threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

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

// Equations [first, end) of a factor (or the Gauss-Seidel effect) whose
// levels hold b equations each.
struct LevelSpan {
  std::int64_t first = 0, end = 0;
  std::int32_t b = 1;
};

// The end of the chunk of rows from c towards hi (a level boundary): about
// `step` rows, moved back to the first equation of the level it would
// split, or on to that level's end when the chunk would be empty. A pass
// by such chunks keeps every level within one chunk.
inline std::int64_t chunk_end(const std::vector<LevelSpan>& spans, std::int64_t c, std::int64_t hi,
                              std::int64_t step) {
  std::int64_t e = std::min(hi, c + step);
  if (e == hi) return e;
  for (const LevelSpan& s : spans)
    if (e > s.first && e < s.end) {
      const std::int64_t back = e - (e - s.first) % s.b;
      e = back > c ? back : std::min(hi, back + s.b);
    }
  return e;
}

// f(chunk) for the chunks of rows [sl.lo, sl.hi) in order.
template <class F>
void for_chunks(const std::vector<LevelSpan>& spans, Slice sl, std::int64_t step, F&& f) {
  for (std::int64_t c = sl.lo; c < sl.hi;) {
    const std::int64_t e = chunk_end(spans, c, sl.hi, step);
    f(Slice{c, e});
    c = e;
  }
}

}  // namespace zav::iod
