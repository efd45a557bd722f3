// The ordering phase of the supernodal solver: the graph of the caller's
// matrix, the fill-reducing ordering chosen by the method code, and the
// permutation pair kept in the package state.
//
// Matrix: order n, row starts ia(1..n+1), column numbers ja(ia(1) ..
// ia(n+1)-1) of one triangle with its diagonal (the IAJA form); the values
// are not read. Column numbers outside 1..n and diagonal entries give no
// edge.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "sparse/order/mmd_bridge.h"
#include "sparse/snldl/state/snldl_state.h"

namespace zav::snldl {

// Ordering method codes (integer parameter 13).
namespace method {
inline constexpr std::int32_t kMetis = 0;
inline constexpr std::int32_t kAmd = 1;
inline constexpr std::int32_t kQamd = 2;
inline constexpr std::int32_t kAmf = 3;
inline constexpr std::int32_t kMmd = 4;
inline constexpr std::int32_t kUser = 9;
}  // namespace method

// The minimum-degree routine of method 4 (the column-oriented package's
// GENMMD); nullptr while this build does not link it, and method 4 then
// fails with status 6.
order::GenmmdRoutine snldl_genmmd();

// The phase. Status 4: n < 1, ia/ja not of the IAJA form's shape (row
// starts from 1, not decreasing, within ja), or method 9 without perm or
// with a perm that is not a permutation of 1..n; 3: phase state above 10;
// 6: the ordering failed. On success: package perm/iperm (n entries),
// phase state 10, ipar(41) = n, ipar(42) = ia(n+1) - 1, ipar(48) = the
// method run (1 for any code not in the list), rpar(51), rpar(52) the
// times; perm and iperm, when given, receive copies (perm is read first
// for method 9). A failed phase leaves the phase state as it was.
void SNLDL_ORDER(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                 const Array1<std::int32_t>& ja, std::int32_t method_code, std::int32_t& status,
                 Array1<std::int32_t>* perm = nullptr, Array1<std::int32_t>* iperm = nullptr);

// 2 * (nnz - n), the adjacency length of a matrix that stores every
// diagonal once (at least 0).
std::int64_t snldl_adjacency_length(std::int32_t n, std::int64_t nnz);

// The full symmetric adjacency without the diagonal (two counting passes,
// neighbours in the order the stored entries are met). The arrays are sized
// here from the entries actually accepted.
void snldl_build_graph(std::int32_t n, const Array1<std::int32_t>& ia,
                       const Array1<std::int32_t>& ja, Array1<std::int32_t>& xadj,
                       Array1<std::int32_t>& adjncy);

void snldl_invert_perm(std::int32_t n, const Array1<std::int32_t>& perm,
                       Array1<std::int32_t>& iperm);

// True when ia/ja have the shape of an IAJA matrix of order n.
bool iaja_shape_ok(std::int32_t n, const Array1<std::int32_t>& ia, const Array1<std::int32_t>& ja);

}  // namespace zav::snldl
