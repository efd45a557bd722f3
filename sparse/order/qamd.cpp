/*
 * Runs the shared quotient-graph kernel under the quasi-dense rule, by two routes. The kernel
 * entry wires up arrays that the caller owns, while the solver entry lets order_with_kernel create
 * the workspace and adds only the dense-row fields. Both fill those fields through the same helper
 * before the kernel object is built, since its constructor copies them.
 */
#include "sparse/order/qamd.h"

#include "sparse/order/order_with_kernel.h"

namespace zav::order {

namespace {

template <class Int>
void qamd_fields(detail::KernelArrays<Int>& a, Array1<Int>& dense_size, Int n_total, Int qd_variant,
                 Int qd_control) {
  a.dense_size = &dense_size;
  a.n_total = n_total;
  a.qd_variant = qd_variant;
  a.qd_control = qd_control;
}

}  // namespace

template <class Int>
KernelStatus qamd_kernel(Int n_total, Int qd_variant, Int qd_control, Array1<Int>& dense_size,
                         Int n, Int& ws_len, Array1<Int>& node_start, Int& ws_free,
                         Array1<Int>& node_len, Array1<Int>& ws, Array1<Int>& sv_size,
                         Array1<Int>& elem_count, Array1<Int>& prev_link, Int& compressions,
                         Array1<Int>& degree, Array1<Int>& list_head, Array1<Int>& next_link,
                         Array1<Int>& mark, const KernelLimits& limits) {
  // Only addresses are stored here, so results land directly in the caller's arrays. Of the
  // limits, long_list has no effect under this rule; marker_limit still applies.
  detail::KernelArrays<Int> a =
      detail::kernel_arrays(n, ws_len, node_start, ws_free, node_len, ws, sv_size, elem_count,
                            prev_link, compressions, degree, list_head, next_link, mark);
  qamd_fields(a, dense_size, n_total, qd_variant, qd_control);
  return detail::QuotientKernel<Int, detail::Rule::qamd>(a, limits).run();
}

#define ZAV_QAMD_INSTANCE(Int)                                                                  \
  template KernelStatus qamd_kernel<Int>(                                                       \
      Int, Int, Int, Array1<Int>&, Int, Int&, Array1<Int>&, Int&, Array1<Int>&, Array1<Int>&,   \
      Array1<Int>&, Array1<Int>&, Array1<Int>&, Int&, Array1<Int>&, Array1<Int>&, Array1<Int>&, \
      Array1<Int>&, const KernelLimits&);
// The template's body is visible only in this source, so these two widths are the ones other
// sources can link against.
ZAV_QAMD_INSTANCE(std::int32_t)
ZAV_QAMD_INSTANCE(std::int64_t)
#undef ZAV_QAMD_INSTANCE

OrderStatus snldl_order_qamd(std::int32_t n, Array1<std::int32_t>& xadj,
                             const Array1<std::int32_t>& adjncy, Array1<std::int32_t>& perm,
                             Array1<std::int32_t>& iperm, const KernelLimits& limits) {
  // Held here because the callback stores its address and the kernel uses it until
  // order_with_kernel returns.
  Array1<std::int32_t> dense_size(n);
  return detail::order_with_kernel<detail::Rule::qamd>(
      n, xadj, adjncy, perm, iperm, limits,
      [&](detail::KernelArrays<std::int32_t>& a) { qamd_fields(a, dense_size, n, 2, 1); });
}

}  // namespace zav::order
