// Matrix and vector helpers the package offers besides its entry: the
// transpose of a matrix and of the factor, a count of the stored pattern,
// and small vector routines.
#pragma once

#include <cstdint>

#include "sparse/spfac/factor.h"
#include "sparse/spfac/workspace.h"

namespace zav::spfac {

// The transpose of the compressed-row matrix (IA, JA, A) of order n: list j
// of (IAT, JAT, AT) holds every stored entry (i, j) as column i with its
// value, in row order (so each list ascends when the rows do). IAT: n+1;
// JAT, AT: IA(n+1) - 1; COUNT: n integers of scratch.
void SPFAC_TRANSPOSE(Ints1 ia, Ints1 ja, Doubles1 a, Ints1 iat, Ints1 jat, Doubles1 at, Ints1 count,
                     std::int32_t n);

// The factor by rows: row r of (ROWSTART, COLS, VALS) holds every stored
// entry of L in row r (its column k and value), columns ascending.
// ROWSTART: n+1; COLS, VALS: NZE_FACTOR; COUNT: n integers of scratch.
void SPFAC_FACTOR_ROWS(const Factor& f, Ints1 rowstart, Ints1 cols, Reals1 vals, Ints1 count);

// The number of stored entries whose column differs from their row; when
// some rows store nothing, writes "WARNING! " count " empty rows" on IOUT.
std::int64_t SPFAC_EMPTY_ROWS(std::int32_t n, Ints1 ia, Ints1 ja, int iout);

// DST(i) = SRC(i), i = 1..n.
void SPFAC_COPY_REAL(std::int32_t n, Reals1 src, Reals1 dst);

// V(i) = 0, i = 1..n.
void SPFAC_ZERO_INT(std::int32_t n, Ints1 v);

// The value of K.
std::int32_t SPFAC_INT_VALUE(std::int32_t k);

}  // namespace zav::spfac
