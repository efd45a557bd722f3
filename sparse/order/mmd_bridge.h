// The bridge from the supernodal solver's ordering methods to the multiple
// minimum degree routine GENMMD of the column-oriented package, and its
// 8-byte form.
//
// GENMMD is passed in (GenmmdRoutine: the caller-owned-array form of that
// routine, 0-based storage of the 1-based vectors), so that this library
// stays below both packages.
#pragma once

#include <cstdint>
#include <span>

#include "common/memory/array1.h"
#include "sparse/order/order_status.h"

namespace zav::order {

// GENMMD(n, xadj, adjncy, iperm, perm, delta, deg_head, sv_size,
//        elem_link, marker, tag_limit, nofsub): the fourth argument is the
// inverse permutation (old to new), the fifth the permutation.
using GenmmdRoutine = void (*)(std::int32_t, std::span<std::int32_t>, std::span<std::int32_t>,
                               std::span<std::int32_t>, std::span<std::int32_t>, std::int32_t,
                               std::span<std::int32_t>, std::span<std::int32_t>,
                               std::span<std::int32_t>, std::span<std::int32_t>, std::int32_t,
                               std::int64_t&);

// The tag limit the solver passes: the largest 4-byte integer.
inline constexpr std::int32_t kMmdTagLimit = 2147483647;

// Orders the graph (amd.h's form) by GENMMD with the given delta (0 when
// absent) and the tag limit above; GENMMD rewrites adjncy. nofsub, when
// given, receives GENMMD's subscript count. OrderStatus::not_available (and
// nothing changed) when no routine is given.
OrderStatus snldl_order_mmd(std::int32_t n, Array1<std::int32_t>& xadj,
                            Array1<std::int32_t>& adjncy, Array1<std::int32_t>& perm,
                            Array1<std::int32_t>& iperm, GenmmdRoutine genmmd,
                            const std::int32_t* delta = nullptr, std::int64_t* nofsub = nullptr);

// 8-byte form: not implemented; prints "ERROR: GENMMD8 is not implemented
// yet.", returns the natural order and nofsub = 1 when given.
OrderStatus snldl_order_mmd8(std::int64_t n, Array1<std::int64_t>& xadj,
                             Array1<std::int64_t>& adjncy, Array1<std::int64_t>& perm,
                             Array1<std::int64_t>& iperm, const std::int64_t* delta = nullptr,
                             std::int64_t* nofsub = nullptr);

}  // namespace zav::order
