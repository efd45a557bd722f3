// Heap sort of 4-byte integer keys carrying a companion array along.
#pragma once

#include <cstdint>
#include <span>

#include "common/memory/array1.h"

namespace zav {

// Sorts keys[0..n-1] into ascending order and applies the same permutation
// to companion[0..n-1]; n < 2 changes nothing. Both spans hold at least n
// elements. Equal keys do not keep their input order: the sift takes the
// right child when the left one is less than or equal to it, and moves a
// child up over an equal sifted key, which fixes the order of their
// companions.
void HEAPSORT_INT(std::int32_t n, std::span<std::int32_t> keys, std::span<std::int32_t> companion);

inline void HEAPSORT_INT(std::int32_t n, Array1<std::int32_t>& keys,
                         Array1<std::int32_t>& companion) {
  HEAPSORT_INT(
      n, std::span<std::int32_t>(keys.data(), static_cast<std::size_t>(keys.size())),
      std::span<std::int32_t>(companion.data(), static_cast<std::size_t>(companion.size())));
}

}  // namespace zav
