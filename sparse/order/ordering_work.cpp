/*
 * Prepares the kernel's input from a 1-based graph, borrowing adjncy rather than copying it, so
 * adjncy must outlive the result.
 */
#include "sparse/order/ordering_work.h"

#include <algorithm>
#include <limits>

namespace zav::order {

std::int32_t ordering_workspace_length(std::int32_t xadj_end) {
  // An end of 11 gives 13.75, hence 13.
  const float len = static_cast<float>(xadj_end) * 1.25f;
  const double cap = std::numeric_limits<std::int32_t>::max();
  const auto ws_len = static_cast<std::int32_t>(std::min<double>(len, cap));
  return std::max(ws_len, xadj_end - 1);
}

OrderingWork ordering_work(std::int32_t n, const Array1<std::int32_t>& xadj,
                           const Array1<std::int32_t>& adjncy) {
  OrderingWork w;
  w.ws_free = xadj(n + 1);
  w.ws_len = ordering_workspace_length(w.ws_free);
  if (w.ws_free > 1) w.lists = &adjncy(1);
  w.node_len.assign(n);
  // Lengths are taken now because the kernel later overwrites xadj.
  for (std::int32_t i = 1; i <= n; ++i) w.node_len(i) = xadj(i + 1) - xadj(i);
  return w;
}

}  // namespace zav::order
