// Quasi-dense approximate minimum degree ordering: approximate minimum
// degree with rows of far-above-average degree set aside and ordered last
// (rows adjacent to every other row form the very last pivot group).
//
// Graph and permutation as in amd.h.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "sparse/order/order_status.h"
#include "sparse/order/quotient_kernel.h"

namespace zav::order {

// Orders the graph (n_total = n, the adapting variant, the threshold
// formula). xadj(1..n) is overwritten; perm and iperm hold n entries.
// OrderStatus::internal_error after the kernel's internal-error lines
// (a state no correct run reaches): perm and iperm are then not valid.
OrderStatus snldl_order_qamd(std::int32_t n, Array1<std::int32_t>& xadj,
                             const Array1<std::int32_t>& adjncy, Array1<std::int32_t>& perm,
                             Array1<std::int32_t>& iperm, const KernelLimits& limits = {});

// The kernel. n_total: rows counted by the dense tests and index of the
// dense list (list_head has n_total entries, n_total >= n); qd_variant 1
// finds dense rows only at the start, any other value also during the
// elimination with an adapting threshold; qd_control <= 0 counts only rows
// adjacent to all others as dense, > 0 applies the threshold formula.
// dense_size has n entries. A negative sv_size(1) on entry means unit
// sizes; otherwise sv_size holds weights and the positions are packed to
// 1..n. The other arguments as in amd_kernel, except that on exit
// prev_link holds the permutation and elem_count its inverse.
template <class Int>
KernelStatus qamd_kernel(Int n_total, Int qd_variant, Int qd_control, Array1<Int>& dense_size,
                         Int n, Int& ws_len, Array1<Int>& node_start, Int& ws_free,
                         Array1<Int>& node_len, Array1<Int>& ws, Array1<Int>& sv_size,
                         Array1<Int>& elem_count, Array1<Int>& prev_link, Int& compressions,
                         Array1<Int>& degree, Array1<Int>& list_head, Array1<Int>& next_link,
                         Array1<Int>& mark, const KernelLimits& limits = {});

inline KernelStatus QAMD(std::int32_t n_total, std::int32_t qd_variant, std::int32_t qd_control,
                         Array1<std::int32_t>& dense_size, std::int32_t n, std::int32_t& ws_len,
                         Array1<std::int32_t>& node_start, std::int32_t& ws_free,
                         Array1<std::int32_t>& node_len, Array1<std::int32_t>& ws,
                         Array1<std::int32_t>& sv_size, Array1<std::int32_t>& elem_count,
                         Array1<std::int32_t>& prev_link, std::int32_t& compressions,
                         Array1<std::int32_t>& degree, Array1<std::int32_t>& list_head,
                         Array1<std::int32_t>& next_link, Array1<std::int32_t>& mark,
                         const KernelLimits& limits = {}) {
  return qamd_kernel<std::int32_t>(
      n_total, qd_variant, qd_control, dense_size, n, ws_len, node_start, ws_free, node_len, ws,
      sv_size, elem_count, prev_link, compressions, degree, list_head, next_link, mark, limits);
}

// The same kernel in 8-byte integers.
inline KernelStatus QAMD8(std::int64_t n_total, std::int64_t qd_variant, std::int64_t qd_control,
                          Array1<std::int64_t>& dense_size, std::int64_t n, std::int64_t& ws_len,
                          Array1<std::int64_t>& node_start, std::int64_t& ws_free,
                          Array1<std::int64_t>& node_len, Array1<std::int64_t>& ws,
                          Array1<std::int64_t>& sv_size, Array1<std::int64_t>& elem_count,
                          Array1<std::int64_t>& prev_link, std::int64_t& compressions,
                          Array1<std::int64_t>& degree, Array1<std::int64_t>& list_head,
                          Array1<std::int64_t>& next_link, Array1<std::int64_t>& mark,
                          const KernelLimits& limits = {}) {
  return qamd_kernel<std::int64_t>(
      n_total, qd_variant, qd_control, dense_size, n, ws_len, node_start, ws_free, node_len, ws,
      sv_size, elem_count, prev_link, compressions, degree, list_head, next_link, mark, limits);
}

}  // namespace zav::order
