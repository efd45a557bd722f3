// Conversion of the row lists of the MME store into compressed rows of the
// upper triangle, and the compressed form IAJA_MATRIX that the sparse
// packages, the iterative methods, the external solver layer and the export
// of the equations take.
//
// Call the three in this order on rows 1..n (n = neq), in place on the lists:
//   LL_TRANSPOSE(ifirst, ivcol, inext, n);  // rows hold their upper triangle, columns descending,
//   diagonal last LL_REVERSE(ifirst, inext, n);           // diagonal first, columns ascending
//   LL_TO_CSR(ifirst, ivcol, inext, zhz, n, count);
// Afterwards ifirst(1..n+1) are the row starts IA, ivcol the columns JA and
// zhz the values A; count = nze = IA(n+1) - 1. Positions above count are
// untouched; inext holds forwarding positions that mean nothing afterwards,
// so the set-up must reset the store before it inserts again.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "common/memory/zeroed_array.h"
#include "mme/mme_store.h"

namespace zav::mme {

void LL_TRANSPOSE(Array1<std::int32_t>& ifirst, ZeroedArray1<std::int32_t>& ivcol,
                  ZeroedArray1<std::int32_t>& inext, std::int32_t n);
void LL_REVERSE(Array1<std::int32_t>& ifirst, ZeroedArray1<std::int32_t>& inext, std::int32_t n);
void LL_TO_CSR(Array1<std::int32_t>& ifirst, ZeroedArray1<std::int32_t>& ivcol,
               ZeroedArray1<std::int32_t>& inext, ZeroedArray1<double>& values, std::int32_t n,
               std::int32_t& count);

// The three steps on the store's lists (n = neq), or a faster conversion
// with the same result; the store's ivcol and zhz then hold the count
// columns and values (the lists are left as they are, or as the steps leave
// them). Returns the element count.
std::int32_t MME_TO_CSR(MmeStore& s);

// A symmetric matrix of order N, every element stored once, as compressed
// rows of its upper triangle (1-based): row i occupies IA(i)..IA(i+1)-1,
// starting with its diagonal (JA(IA(i)) = i) and followed by strictly
// ascending columns; IA(1) = 1, IA(N+1) = NZE+1. A view onto arrays held
// elsewhere (in practice the store's ifirst, ivcol, zhz), not owning them;
// the sparse inverses overwrite A in place.
struct IajaMatrix {
  std::int32_t N = 0;
  Array1<std::int32_t>* IA = nullptr;  // N+1
  Array1<std::int32_t>* JA = nullptr;  // at least NZE
  Array1<double>* A = nullptr;         // at least NZE

  std::int32_t nze() const { return N > 0 ? (*IA)(N + 1) - 1 : 0; }
};

// The store's compressed rows as an IajaMatrix (after MME_TO_CSR).
inline IajaMatrix iaja_of(MmeStore& s) {
  return {s.neq, &s.ifirst, &s.ivcol, &s.zhz};
}

}  // namespace zav::mme
