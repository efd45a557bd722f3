// Heap sort of three parallel 4-byte integer arrays by two keys.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"

namespace zav::prep::pedigree {

// Sorts entries 1..n ascending by key1 and, for equal key1, by key2; the
// payload moves with its keys. n below 2 changes nothing. Entries equal in
// both keys end in no defined order (the sift moves a child up over an
// equal entry, which fixes it).
void HEAPSORT_2KEY(std::int32_t n, Array1<std::int32_t>& key1, Array1<std::int32_t>& key2,
                   Array1<std::int32_t>& payload);

}  // namespace zav::prep::pedigree
