// Approximate minimum degree ordering (the default ordering of the
// supernodal solver).
//
// Graph: order n >= 1, row starts xadj(1..n+1) with xadj(1) = 1 and the
// neighbour lists adjncy(xadj(i) .. xadj(i+1)-1): the full symmetric
// adjacency of the matrix without its diagonal, every off-diagonal pair
// listed under both of its variables. Result: perm(k) = the variable placed
// at position k (new to old), iperm(i) = the position of variable i (old to
// new); position 1 is eliminated first. Ties go to the variable placed most
// recently in a degree list (at the start the highest index); variables
// without neighbours take the first positions in ascending order.
//
// The wrapper first sets aside the rows of far-above-average degree
// (dense_rows.h): the kernel orders the graph of the other rows, and the
// dense rows take the last positions by ascending degree, ties by index.
// A variable whose neighbours are all dense then counts as one without
// neighbours.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "sparse/order/order_status.h"
#include "sparse/order/quotient_kernel.h"

namespace zav::order {

// Orders the graph. xadj(1..n) may be overwritten (the kernel's tree
// links when no row is dense; xadj(n+1) and adjncy are unchanged); perm
// and iperm hold n entries. Always OrderStatus::ok on a graph of the form
// above.
OrderStatus snldl_order_amd(std::int32_t n, Array1<std::int32_t>& xadj,
                            const Array1<std::int32_t>& adjncy, Array1<std::int32_t>& perm,
                            Array1<std::int32_t>& iperm, const KernelLimits& limits = {});

// The kernel. On entry node_start(1..n), node_len(1..n), ws(1..ws_free-1)
// and ws_free describe the graph (ws_free one past its last entry), ws_len
// is the length of ws (at least ws_free - 1). Every other array has n
// entries and is output or work space. On exit:
//   node_start  -(parent) in the assembly tree, 0 for roots
//   ws_free     the peak of the used workspace
//   sv_size     for each pivot: its group size plus its external degree
//   elem_count  the inverse permutation (old to new)
//   prev_link   the permutation (new to old)
//   compressions  number of workspace compressions
// node_len, ws, degree, list_head, next_link and mark are garbage. When a
// compression does not free enough room, ws grows and ws_len says by how
// much; the permutation is the same whatever the workspace.
// KernelStatus::internal_error only on a malformed graph.
template <class Int>
KernelStatus amd_kernel(Int n, Int& ws_len, Array1<Int>& node_start, Int& ws_free,
                        Array1<Int>& node_len, Array1<Int>& ws, Array1<Int>& sv_size,
                        Array1<Int>& elem_count, Array1<Int>& prev_link, Int& compressions,
                        Array1<Int>& degree, Array1<Int>& list_head, Array1<Int>& next_link,
                        Array1<Int>& mark, const KernelLimits& limits = {});

using I4 = std::int32_t;
using I8 = std::int64_t;

inline KernelStatus snldl_amd_kernel(I4 n, I4& ws_len, Array1<I4>& node_start, I4& ws_free,
                                     Array1<I4>& node_len, Array1<I4>& ws, Array1<I4>& sv_size,
                                     Array1<I4>& elem_count, Array1<I4>& prev_link,
                                     I4& compressions, Array1<I4>& degree, Array1<I4>& list_head,
                                     Array1<I4>& next_link, Array1<I4>& mark,
                                     const KernelLimits& limits = {}) {
  return amd_kernel<I4>(n, ws_len, node_start, ws_free, node_len, ws, sv_size, elem_count,
                        prev_link, compressions, degree, list_head, next_link, mark, limits);
}

// The same kernel in 8-byte integers.
inline KernelStatus snldl_amd_kernel8(I8 n, I8& ws_len, Array1<I8>& node_start, I8& ws_free,
                                      Array1<I8>& node_len, Array1<I8>& ws, Array1<I8>& sv_size,
                                      Array1<I8>& elem_count, Array1<I8>& prev_link,
                                      I8& compressions, Array1<I8>& degree, Array1<I8>& list_head,
                                      Array1<I8>& next_link, Array1<I8>& mark,
                                      const KernelLimits& limits = {}) {
  return amd_kernel<I8>(n, ws_len, node_start, ws_free, node_len, ws, sv_size, elem_count,
                        prev_link, compressions, degree, list_head, next_link, mark, limits);
}

}  // namespace zav::order
