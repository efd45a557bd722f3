// Preparation of the system before a method iterates and its restoration
// after: removal of rows with a dominant diagonal (SBELM), the red-black
// ordering (PRBNDX), the in-place permutation of the matrix (PERMAT),
// scaling to unit diagonal (SCAL, UNSCALE_SYSTEM) and the Jacobi product on
// the scaled storage. All work in place on the caller's arrays.
//
// Scaled storage (between SCAL and UNSCALE_SYSTEM), d(i) = sqrt(a(i,i)):
// rows hold only their off-diagonal entries a(i,j)/(d(i) d(j)), packed
// towards the end so that row i starts N-i+1 places later; A(1..N) and the
// vector D hold d(i); RHS(i) holds b(i)/d(i) and U(i) holds u(i) d(i).
#pragma once

#include <cstdint>

#include "sparse/itsolv/vec1.h"

namespace zav::itsolv {

// The system as the methods see it: order, row starts (n+1), columns and
// values of the stored entries, right-hand side and iterate (n each).
struct System {
  std::int32_t n = 0;
  IVec ia, ja;
  RVec a, rhs, u;
  std::int32_t isym = 0;
};

// Rows whose diagonal dominates by the factor TOL become identity rows;
// their variables are fixed at b(i)/d and moved to the right-hand side.
// IW(i) := i for a removed row. Codes 0, 101 (diagonal not positive, NaN
// included), 102 (no diagonal). Every row is checked before any changes, so
// a failure leaves the system as it was.
void SBELM(System& s, const IVec& iw, const RVec& rw, double tol, int level, int nout,
           std::int32_t& ier);

// Red-black ordering: P(i) the new index of equation i, IP its inverse, NB
// the number of black equations (they take the indices N, N-1, ... in
// increasing order of their old index). Code 201 when none exists.
void PRBNDX(const System& s, std::int32_t& nb, const IVec& p, const IVec& ip, int level, int nout,
            std::int32_t& ier);

// Permutes the matrix by P in place (IW: N integers of work); rows come out
// sorted by column and, with ISYM = 0, as the upper triangle. Called with IP
// it undoes a permutation by P. Codes 301, 302 (found before any change) and
// 303 (sort stack exhausted).
void PERMAT(System& s, const IVec& p, const IVec& iw, int level, int nout, std::int32_t& ier);

// v(p(i)) := v(i) for i = 1..n, in place along the cycles of p.
void permute_vector(std::int32_t n, const RVec& v, const IVec& p);

// Scales to unit diagonal (see above); D receives d(i). Codes 401 (a
// diagonal not positive) and 402 (no diagonal); every row is checked before
// any change, so a failure leaves the system as it was.
void SCAL(System& s, const RVec& d, int level, int nout, std::int32_t& ier);

// Undoes SCAL: each row's diagonal comes back first in its row.
void UNSCALE_SYSTEM(System& s, const RVec& d);

// Y := Y - (scaled off-diagonal part) X, that is Y := Y + B X.
void JACOBI_PRODUCT(const System& s, const RVec& x, const RVec& y);

}  // namespace zav::itsolv
