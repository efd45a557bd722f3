#include "sparse/order/qamd.h"

#include "sparse/order/ordering_work.h"

namespace zav::order {

template <class Int>
KernelStatus qamd_kernel(Int n_total, Int qd_variant, Int qd_control, Array1<Int>& dense_size,
                         Int n, Int& ws_len, Array1<Int>& node_start, Int& ws_free,
                         Array1<Int>& node_len, Array1<Int>& ws, Array1<Int>& sv_size,
                         Array1<Int>& elem_count, Array1<Int>& prev_link, Int& compressions,
                         Array1<Int>& degree, Array1<Int>& list_head, Array1<Int>& next_link,
                         Array1<Int>& mark, const KernelLimits& limits) {
  detail::KernelArrays<Int> a =
      detail::kernel_arrays(n, ws_len, node_start, ws_free, node_len, ws, sv_size, elem_count,
                            prev_link, compressions, degree, list_head, next_link, mark);
  a.dense_size = &dense_size;
  a.n_total = n_total;
  a.qd_variant = qd_variant;
  a.qd_control = qd_control;
  return detail::QuotientKernel<Int, detail::Rule::qamd>(a, limits).run();
}

#define ZAV_QAMD_INSTANCE(Int)                                                                  \
  template KernelStatus qamd_kernel<Int>(                                                       \
      Int, Int, Int, Array1<Int>&, Int, Int&, Array1<Int>&, Int&, Array1<Int>&, Array1<Int>&,   \
      Array1<Int>&, Array1<Int>&, Array1<Int>&, Int&, Array1<Int>&, Array1<Int>&, Array1<Int>&, \
      Array1<Int>&, const KernelLimits&);
ZAV_QAMD_INSTANCE(std::int32_t)
ZAV_QAMD_INSTANCE(std::int64_t)
#undef ZAV_QAMD_INSTANCE

OrderStatus snldl_order_qamd(std::int32_t n, Array1<std::int32_t>& xadj,
                             const Array1<std::int32_t>& adjncy, Array1<std::int32_t>& perm,
                             Array1<std::int32_t>& iperm, const KernelLimits& limits) {
  if (n < 1) return OrderStatus::ok;
  OrderingWork w = ordering_work(n, xadj, adjncy);
  Array1<std::int32_t> elem_count(n), degree(n), sv_size(n), next_link(n), list_head(n), mark(n),
      dense_size(n);
  sv_size(1) = -1;
  std::int32_t compressions = 0;
  detail::KernelArrays<std::int32_t> a =
      detail::kernel_arrays(n, w.ws_len, xadj, w.ws_free, w.node_len, w.ws, sv_size, elem_count,
                            perm, compressions, degree, list_head, next_link, mark);
  a.lists = w.lists;
  a.dense_size = &dense_size;
  a.n_total = n;
  a.qd_variant = 2;
  a.qd_control = 1;
  const KernelStatus st = detail::QuotientKernel<std::int32_t, detail::Rule::qamd>(a, limits).run();
  if (st != KernelStatus::ok) return OrderStatus::internal_error;
  for (std::int32_t k = 1; k <= n; ++k) iperm(perm(k)) = k;
  return OrderStatus::ok;
}

}  // namespace zav::order
