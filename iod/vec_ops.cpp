/*
 * Each slice collects its squared sums and largest difference in a local record, and the records
 * are then merged serially; norm is taken over y, the second vector.
 */
#include "iod/vec_ops.h"

#include <algorithm>

namespace zav::iod {

RangeStats range_stats(std::int32_t T, std::int64_t lo, std::int64_t hi, const double* x,
                       const double* y) {
  const std::int64_t n = std::max<std::int64_t>(hi - lo, 0);
  std::vector<RangeStats> part(static_cast<std::size_t>(T));
  for_slices(T, n, [&](std::int32_t t, Slice sl) {
    RangeStats s;
    for (std::int64_t i = lo + sl.lo; i < lo + sl.hi; ++i) {
      const double d = x[i] - y[i];
      s.diff += d * d;
      s.norm += y[i] * y[i];
      s.max = std::max(s.max, std::fabs(d));
    }
    part[static_cast<std::size_t>(t)] = s;
  });
  RangeStats r;
  for (const RangeStats& s : part) {
    r.diff += s.diff;
    r.norm += s.norm;
    r.max = std::max(r.max, s.max);
  }
  // The roots come after the merge: slices with squared sums 9 and 16 give 5, while adding their
  // roots would give 7.
  r.diff = std::sqrt(r.diff);
  r.norm = std::sqrt(r.norm);
  return r;
}

}  // namespace zav::iod
