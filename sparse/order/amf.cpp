#include "sparse/order/amf.h"

#include "sparse/order/ordering_work.h"

namespace zav::order {

template <class Int>
KernelStatus amf_kernel(Int n, Int bucket_count, Int& ws_len, Array1<Int>& node_start, Int& ws_free,
                        Array1<Int>& node_len, Array1<Int>& ws, Array1<Int>& sv_size,
                        Array1<Int>& elem_count, Array1<Int>& prev_link, Int& compressions,
                        Array1<Int>& degree, Array1<Int>& fill_score, Array1<Int>& next_link,
                        Array1<Int>& mark, Array1<Int>& list_head, const KernelLimits& limits) {
  detail::KernelArrays<Int> a =
      detail::kernel_arrays(n, ws_len, node_start, ws_free, node_len, ws, sv_size, elem_count,
                            prev_link, compressions, degree, list_head, next_link, mark);
  a.fill_score = &fill_score;
  a.bucket_count = bucket_count;
  return detail::QuotientKernel<Int, detail::Rule::amf>(a, limits).run();
}

#define ZAV_AMF_INSTANCE(Int)                                                                   \
  template KernelStatus amf_kernel<Int>(Int, Int, Int&, Array1<Int>&, Int&, Array1<Int>&,       \
                                        Array1<Int>&, Array1<Int>&, Array1<Int>&, Array1<Int>&, \
                                        Int&, Array1<Int>&, Array1<Int>&, Array1<Int>&,         \
                                        Array1<Int>&, Array1<Int>&, const KernelLimits&);
ZAV_AMF_INSTANCE(std::int32_t)
ZAV_AMF_INSTANCE(std::int64_t)
#undef ZAV_AMF_INSTANCE

OrderStatus snldl_order_amf(std::int32_t n, Array1<std::int32_t>& xadj,
                            const Array1<std::int32_t>& adjncy, Array1<std::int32_t>& perm,
                            Array1<std::int32_t>& iperm, const KernelLimits& limits) {
  if (n < 1) return OrderStatus::ok;
  OrderingWork w = ordering_work(n, xadj, adjncy);
  Array1<std::int32_t> elem_count(n), sv_size(n), degree(n), fill_score(n), next_link(n), mark(n);
  Array1<std::int32_t> list_head(2 * static_cast<std::int64_t>(n) + 2, 0, 0);
  sv_size(1) = -1;
  std::int32_t compressions = 0;
  detail::KernelArrays<std::int32_t> a =
      detail::kernel_arrays(n, w.ws_len, xadj, w.ws_free, w.node_len, w.ws, sv_size, elem_count,
                            perm, compressions, degree, list_head, next_link, mark);
  a.lists = w.lists;
  a.fill_score = &fill_score;
  a.bucket_count = 2 * n;
  const KernelStatus st = detail::QuotientKernel<std::int32_t, detail::Rule::amf>(a, limits).run();
  if (st != KernelStatus::ok) return OrderStatus::internal_error;
  for (std::int32_t k = 1; k <= n; ++k) iperm(perm(k)) = k;
  return OrderStatus::ok;
}

}  // namespace zav::order
