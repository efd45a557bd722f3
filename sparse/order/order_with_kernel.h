// The body the ordering wrappers share: the workspace and work arrays, the
// quotient-graph kernel of one rule on the graph, the permutation pair.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "sparse/order/order_status.h"
#include "sparse/order/ordering_work.h"
#include "sparse/order/quotient_kernel.h"

namespace zav::order::detail {

// xadj serves as node_start (left holding tree links in xadj(1..n)), perm
// as prev_link and iperm as elem_count; unit sizes. rule_fields(a) sets
// the arguments of the rule's own (a is the KernelArrays of the call).
template <Rule R, class RuleFields>
OrderStatus order_with_kernel(std::int32_t n, Array1<std::int32_t>& xadj,
                              const Array1<std::int32_t>& adjncy, Array1<std::int32_t>& perm,
                              Array1<std::int32_t>& iperm, const KernelLimits& limits,
                              RuleFields rule_fields) {
  if (n < 1) return OrderStatus::ok;
  OrderingWork w = ordering_work(n, xadj, adjncy);
  Array1<std::int32_t> degree(n), sv_size(n), next_link(n), mark(n);
  // The fill scores have buckets 0 .. 2n + 1.
  Array1<std::int32_t> list_head =
      R == Rule::amf ? Array1<std::int32_t>(2 * static_cast<std::int64_t>(n) + 2, 0, 0)
                     : Array1<std::int32_t>(n);
  sv_size(1) = -1;
  std::int32_t compressions = 0;
  KernelArrays<std::int32_t> a =
      kernel_arrays(n, w.ws_len, xadj, w.ws_free, w.node_len, w.ws, sv_size, iperm, perm,
                    compressions, degree, list_head, next_link, mark);
  a.lists = w.lists;
  rule_fields(a);
  const KernelStatus st = QuotientKernel<std::int32_t, R>(a, limits).run();
  return st == KernelStatus::ok ? OrderStatus::ok : OrderStatus::internal_error;
}

}  // namespace zav::order::detail
