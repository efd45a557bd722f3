// Approximate minimum fill ordering: the elimination of amd.h with the
// variable of smallest approximate fill score as the next pivot. Scores up
// to n have a bucket each; larger scores share buckets n+1 .. bucket_count
// (q = max(1, n/8) scores per bucket), in which the smallest score wins,
// the member nearer the head on ties.
//
// Graph and permutation as in amd.h.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "sparse/order/order_status.h"
#include "sparse/order/quotient_kernel.h"

namespace zav::order {

// Orders the graph with 2n buckets. xadj(1..n) is overwritten; perm and
// iperm hold n entries. OrderStatus::internal_error after the kernel's
// "AMF internal error" line: perm and iperm are then not valid.
OrderStatus snldl_order_amf(std::int32_t n, Array1<std::int32_t>& xadj,
                            const Array1<std::int32_t>& adjncy, Array1<std::int32_t>& perm,
                            Array1<std::int32_t>& iperm, const KernelLimits& limits = {});

// The kernel: arguments as in amd_kernel plus bucket_count and fill_score
// (n entries, the variables' scores); list_head has indexes
// 0 .. bucket_count + 1. A negative sv_size(1) on entry means unit sizes
// (otherwise weights, positions packed to 1..n); a negative node_len
// (rows kept out of the elimination) is not supported and gives
// KernelStatus::internal_error. On failure compressions is -n.
template <class Int>
KernelStatus amf_kernel(Int n, Int bucket_count, Int& ws_len, Array1<Int>& node_start, Int& ws_free,
                        Array1<Int>& node_len, Array1<Int>& ws, Array1<Int>& sv_size,
                        Array1<Int>& elem_count, Array1<Int>& prev_link, Int& compressions,
                        Array1<Int>& degree, Array1<Int>& fill_score, Array1<Int>& next_link,
                        Array1<Int>& mark, Array1<Int>& list_head, const KernelLimits& limits = {});

inline KernelStatus snldl_amf_kernel(
    std::int32_t n, std::int32_t bucket_count, std::int32_t& ws_len,
    Array1<std::int32_t>& node_start, std::int32_t& ws_free, Array1<std::int32_t>& node_len,
    Array1<std::int32_t>& ws, Array1<std::int32_t>& sv_size, Array1<std::int32_t>& elem_count,
    Array1<std::int32_t>& prev_link, std::int32_t& compressions, Array1<std::int32_t>& degree,
    Array1<std::int32_t>& fill_score, Array1<std::int32_t>& next_link, Array1<std::int32_t>& mark,
    Array1<std::int32_t>& list_head, const KernelLimits& limits = {}) {
  return amf_kernel<std::int32_t>(n, bucket_count, ws_len, node_start, ws_free, node_len, ws,
                                  sv_size, elem_count, prev_link, compressions, degree, fill_score,
                                  next_link, mark, list_head, limits);
}

// The same kernel in 8-byte integers (scores compared with 2^63, capped at
// 2^63 - 2).
inline KernelStatus snldl_amf_kernel8(
    std::int64_t n, std::int64_t bucket_count, std::int64_t& ws_len,
    Array1<std::int64_t>& node_start, std::int64_t& ws_free, Array1<std::int64_t>& node_len,
    Array1<std::int64_t>& ws, Array1<std::int64_t>& sv_size, Array1<std::int64_t>& elem_count,
    Array1<std::int64_t>& prev_link, std::int64_t& compressions, Array1<std::int64_t>& degree,
    Array1<std::int64_t>& fill_score, Array1<std::int64_t>& next_link, Array1<std::int64_t>& mark,
    Array1<std::int64_t>& list_head, const KernelLimits& limits = {}) {
  return amf_kernel<std::int64_t>(n, bucket_count, ws_len, node_start, ws_free, node_len, ws,
                                  sv_size, elem_count, prev_link, compressions, degree, fill_score,
                                  next_link, mark, list_head, limits);
}

}  // namespace zav::order
