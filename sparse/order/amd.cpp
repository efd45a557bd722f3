/*
 * Orders a graph by approximate minimum degree, keeping very dense rows away from the elimination.
 * The graph is first offered to split_dense_rows; if that declines, the kernel runs on the whole
 * of it. Otherwise the kernel orders the reduced graph, its result is translated back to the
 * caller's numbering, and the dense rows are appended.
 */
#include "sparse/order/amd.h"

#include "sparse/order/dense_rows.h"
#include "sparse/order/order_with_kernel.h"

namespace zav::order {

// Bundles the caller's arrays and runs the quotient-graph elimination under the amd rule; results
// come back through the reference arguments.
template <class Int>
KernelStatus amd_kernel(Int n, Int& ws_len, Array1<Int>& node_start, Int& ws_free,
                        Array1<Int>& node_len, Array1<Int>& ws, Array1<Int>& sv_size,
                        Array1<Int>& elem_count, Array1<Int>& prev_link, Int& compressions,
                        Array1<Int>& degree, Array1<Int>& list_head, Array1<Int>& next_link,
                        Array1<Int>& mark, const KernelLimits& limits) {
  detail::KernelArrays<Int> a =
      detail::kernel_arrays(n, ws_len, node_start, ws_free, node_len, ws, sv_size, elem_count,
                            prev_link, compressions, degree, list_head, next_link, mark);
  return detail::QuotientKernel<Int, detail::Rule::amd>(a, limits).run();
}

// The template body is visible only here, so the two integer widths used by the header's inline
// wrappers are instantiated explicitly.
template KernelStatus amd_kernel<I4>(I4, I4&, Array1<I4>&, I4&, Array1<I4>&, Array1<I4>&,
                                     Array1<I4>&, Array1<I4>&, Array1<I4>&, I4&, Array1<I4>&,
                                     Array1<I4>&, Array1<I4>&, Array1<I4>&, const KernelLimits&);
template KernelStatus amd_kernel<I8>(I8, I8&, Array1<I8>&, I8&, Array1<I8>&, Array1<I8>&,
                                     Array1<I8>&, Array1<I8>&, Array1<I8>&, I8&, Array1<I8>&,
                                     Array1<I8>&, Array1<I8>&, Array1<I8>&, const KernelLimits&);

namespace {

// The kernel on the whole graph.
OrderStatus order_graph(std::int32_t n, Array1<std::int32_t>& xadj,
                        const Array1<std::int32_t>& adjncy, Array1<std::int32_t>& perm,
                        Array1<std::int32_t>& iperm, const KernelLimits& limits) {
  return detail::order_with_kernel<detail::Rule::amd>(n, xadj, adjncy, perm, iperm, limits,
                                                      [](detail::KernelArrays<std::int32_t>&) {});
}

}  // namespace

// On the split path the kernel overwrites part.xadj, so the caller's xadj stays as it was.
OrderStatus snldl_order_amd(std::int32_t n, Array1<std::int32_t>& xadj,
                            const Array1<std::int32_t>& adjncy, Array1<std::int32_t>& perm,
                            Array1<std::int32_t>& iperm, const KernelLimits& limits) {
  if (n < 1) return OrderStatus::ok;
  SparsePart part;
  if (!split_dense_rows(n, xadj, adjncy, part))
    return order_graph(n, xadj, adjncy, perm, iperm, limits);
  // The other rows are ordered on their own graph; the dense rows follow.
  Array1<std::int32_t> sub_perm(part.n), sub_iperm(part.n);
  const OrderStatus st = order_graph(part.n, part.xadj, part.adjncy, sub_perm, sub_iperm, limits);
  if (st != OrderStatus::ok) return st;
  // sub_perm numbers the kept rows only. With n = 5 and row 2 dense, old_of is 1, 3, 4, 5, so
  // sub_perm(1) = 3 makes perm(1) = 4, and row 2 lands at perm(5).
  for (std::int32_t k = 1; k <= part.n; ++k) perm(k) = part.old_of(sub_perm(k));
  std::int32_t k = part.n;
  for (const std::int32_t i : part.dense) perm(++k) = i;
  // Inverts perm only after both groups are in place, since sub_iperm knows neither the old
  // numbers nor the dense rows.
  for (k = 1; k <= n; ++k) iperm(perm(k)) = k;
  return OrderStatus::ok;
}

}  // namespace zav::order
