// Nested-dissection ordering through METIS, with the seven-argument calling
// sequence the supernodal solver uses (graph, numbering flag, eight option
// values, permutation pair), and its 8-byte form.
//
// The eight options keep their classic meaning: options(1) = 0 takes every
// default; otherwise options(2..8) are the coarsening, initial-partition and
// refinement schemes (1-based codes: 1 random / 2 heavy-edge / 3 sorted
// heavy-edge matching; 1 edge- / 2 node-based growing; 1 two-sided / 2
// one-sided node refinement), the debug level, the flags (1 compress
// identical rows, 2 order connected components separately), the dense-row
// factor and the number of separators tried. A value without a meaning
// leaves that setting at its default.
#pragma once

#include <array>
#include <cstdint>

#include "common/memory/array1.h"
#include "sparse/order/order_status.h"

namespace zav::order {

using MetisOptions = std::array<std::int32_t, 8>;

// Orders the graph of n vertices: xadj(n+1) row starts and adjncy the
// neighbours, numbered from numflag (0 or 1) in both arrays; repeated
// neighbours are allowed (the copy METIS gets holds each once). perm(k)
// (new to old) and iperm(i) (old to new), both 1..n, receive vertex and
// position numbers counted from numflag as well. xadj and adjncy are not changed. On failure perm
// and iperm hold the natural order and the status is external_failed. n < 1 does nothing.
OrderStatus METIS_NodeND(std::int32_t n, const Array1<std::int32_t>& xadj,
                         const Array1<std::int32_t>& adjncy, std::int32_t numflag,
                         const MetisOptions& options, Array1<std::int32_t>& perm,
                         Array1<std::int32_t>& iperm);

// The solver's entry: METIS_NodeND with numflag 1 and the options given
// (eight zeros when absent).
OrderStatus snldl_order_metis(std::int32_t n, const Array1<std::int32_t>& xadj,
                              const Array1<std::int32_t>& adjncy, Array1<std::int32_t>& perm,
                              Array1<std::int32_t>& iperm, const MetisOptions* options = nullptr);

// 8-byte form: not implemented; prints "ERROR: METIS_NodeND8 is not
// implemented yet." and returns the natural order (status not_available).
OrderStatus snldl_order_metis8(std::int64_t n, const Array1<std::int64_t>& xadj,
                               const Array1<std::int64_t>& adjncy, Array1<std::int64_t>& perm,
                               Array1<std::int64_t>& iperm,
                               const std::array<std::int64_t, 8>* options = nullptr);

}  // namespace zav::order
