/*
 * Orders a graph by approximate minimum fill, using the same quotient-graph kernel as the
 * minimum-degree ordering but under the amf rule. That rule needs a score array and a bucket count
 * on top of the common arrays, and both entry points add them through one helper before the kernel
 * runs.
 */
#include "sparse/order/amf.h"

#include "sparse/order/order_with_kernel.h"

namespace zav::order {

namespace {

// Stores a pointer, not a copy: fill_score must outlive the kernel run.
template <class Int>
void amf_fields(detail::KernelArrays<Int>& a, Array1<Int>& fill_score, Int bucket_count) {
  a.fill_score = &fill_score;
  a.bucket_count = bucket_count;
}

}  // namespace

template <class Int>
KernelStatus amf_kernel(Int n, Int bucket_count, Int& ws_len, Array1<Int>& node_start, Int& ws_free,
                        Array1<Int>& node_len, Array1<Int>& ws, Array1<Int>& sv_size,
                        Array1<Int>& elem_count, Array1<Int>& prev_link, Int& compressions,
                        Array1<Int>& degree, Array1<Int>& fill_score, Array1<Int>& next_link,
                        Array1<Int>& mark, Array1<Int>& list_head, const KernelLimits& limits) {
  // list_head comes last in this signature but before next_link here. The arrays share one type,
  // so a swapped pair would compile unnoticed.
  detail::KernelArrays<Int> a =
      detail::kernel_arrays(n, ws_len, node_start, ws_free, node_len, ws, sv_size, elem_count,
                            prev_link, compressions, degree, list_head, next_link, mark);
  amf_fields(a, fill_score, bucket_count);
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
  Array1<std::int32_t> fill_score(n);
  // Every row goes to the kernel, with no dense rows set aside. For n = 100 there are 200 buckets,
  // of which 101 to 200 are shared by scores above 100.
  return detail::order_with_kernel<detail::Rule::amf>(
      n, xadj, adjncy, perm, iperm, limits,
      [&](detail::KernelArrays<std::int32_t>& a) { amf_fields(a, fill_score, 2 * n); });
}

}  // namespace zav::order
