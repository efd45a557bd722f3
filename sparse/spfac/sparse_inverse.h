// Elements of the inverse inside the factor's pattern (Takahashi
// recurrences from the last pivot to the first), returned at the caller's
// pattern in a rewritten IA, JA, A.
//
// Both need the stored form of the factor (option 40) for the pattern that
// was analysed, or a part of it. A dependent (zeroed) equation gets a zero
// row and column.
#pragma once

#include <cstdint>

#include "sparse/spfac/factor.h"
#include "sparse/spfac/workspace.h"

namespace zav::spfac {

// Regroups the entries of (IA, JA, A) by the endpoint with the smaller KEY
// (the other endpoint in JA; equal keys stay with their row), stably, with
// an in-place cycle permutation. COUNT: n integers; T: Z integers.
void SPFAC_REGROUP(std::int32_t n, Ints1 key, Ints1 ia, Ints1 ja, Doubles1 a, Ints1 count, Ints1 t);

// Option 61: overwrites the factor with the inverse and returns the pattern
// as upper-triangle rows (pair {i, j} in row min(i, j)). W1/W2 are n reals,
// W1I/W2I the same words as integers; T holds n + Z integers. A pair that
// lies outside the factor's pattern gets 0.
void SPFAC_SPINV(const Factor& f, Ints1 perm, Ints1 iperm, Reals1 w1, Reals1 w2, Ints1 w1i,
                 Ints1 w2i, Ints1 t, Ints1 ia, Ints1 ja, Doubles1 a);

// The areas of option 60 (see the layout in spfac.cpp).
struct FastInverseAreas {
  Reals1 work;   // n reals
  Reals1 zval;   // n + F reals, one per factor position
  Reals1 zdiag;  // n reals
  Ints1 zrow;    // n + F integers
  Ints1 tstart;  // n + 1
  Ints1 tlist;   // n + F
  Ints1 count;   // n
  Ints1 rowlen;  // n
};

// Why option 60 refused a pattern (the caller's arrays are then unchanged).
enum class FastInverseResult {
  ok,
  repeated_position,  // a pair stored twice (or in both triangles)
  outside_pattern,    // a stored pair that is not in the factor's pattern
  output_too_long,    // JA or A cannot hold the full symmetric pattern
};

// Option 60: keeps the factor and returns the full symmetric pattern (row x
// holds x's stored diagonal and every stored pair {x, y}). `capacity` is the
// room of JA and A. On a refusal `x`/`y` name the pair.
FastInverseResult SPFAC_SPINV_FAST(const Factor& f, Ints1 perm, Ints1 iperm,
                                   const FastInverseAreas& w, Ints1 ia, Ints1 ja, Doubles1 a,
                                   std::int64_t capacity, std::int32_t& x_bad, std::int32_t& y_bad);

}  // namespace zav::spfac
