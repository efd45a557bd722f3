// Eigen-decomposition of a real symmetric matrix in packed storage: the
// package's own port of the EISPACK path RSP = TRED3 (Householder reduction
// to tridiagonal form) + TQL2 (QL iterations with vectors) or TQLRAT (values
// only) + TRBAK3 (back transformation), in double precision.
//
// Packed storage is the lower triangle by rows (zav::IPOS_PACKED), NV >= N(N+1)/2
// elements; TRED3 overwrites it with its Householder vectors. Z is an NM x N
// column-major array whose columns become the orthonormal eigenvectors, W the
// eigenvalues in ascending order. The routines report through IERR only.
//
// Differences from the published routines: PYTHAG stops after at most 11
// passes and reports non-convergence through a flag; TQL2 and TQLRAT return
// IERR = -99999 when the most recent PYTHAG evaluation did not converge (TQL2
// only at its 30-iteration failure, TQLRAT also after its last eigenvalue);
// EPSLON(x) is |x| * 2^-52. The search for a negligible off-diagonal element
// never runs past the last one (with NaN input it would), so such input ends
// in the 30-iteration failure instead of reading outside the arrays.
#pragma once

#include <cstdint>

#include "common/dense/matrix_ref.h"

namespace zav::dense {

// sqrt(a^2 + b^2) without destructive overflow or underflow; flag = 0 when
// the iteration converged (or max(|a|,|b|) = 0), 1 after 11 passes without.
double PYTHAG(double a, double b, std::int32_t& flag);

// Relative machine precision scaled by |x|: |x| * 2^-52.
double EPSLON(double x);

// Householder reduction of the packed matrix a (order n) to tridiagonal form:
// d the diagonal, e the subdiagonal in e(2..n) (e(1) = 0), e2 its squares.
void TRED3(std::int32_t n, std::int32_t nv, VecRef<double> a, VecRef<double> d, VecRef<double> e,
           VecRef<double> e2);

// Eigenvalues of the tridiagonal matrix (d, e2 = squared subdiagonal in
// e2(2..n)) by the rational QL method; d becomes the ascending eigenvalues.
void TQLRAT(std::int32_t n, VecRef<double> d, VecRef<double> e2, std::int32_t& ierr);

// Eigenvalues and eigenvectors of the tridiagonal matrix (d, e in e(2..n)) by
// the implicit QL method; z holds the transformation of the reduction on entry
// (the identity for a tridiagonal input) and the eigenvectors on return.
void TQL2(std::int32_t nm, std::int32_t n, VecRef<double> d, VecRef<double> e, MatRef<double> z,
          std::int32_t& ierr);

// Back transformation of the first m columns of z by the Householder vectors
// that TRED3 left in a.
void TRBAK3(std::int32_t nm, std::int32_t n, std::int32_t nv, VecRef<const double> a,
            std::int32_t m, MatRef<double> z);

// Driver: all eigenvalues into w and, for matz != 0, the eigenvectors into z.
// ierr = 10 n when n > nm, 20 n when nv < n(n+1)/2, else the status of TQLRAT
// or TQL2.
void RSP(std::int32_t nm, std::int32_t n, std::int32_t nv, VecRef<double> a, VecRef<double> w,
         std::int32_t matz, MatRef<double> z, VecRef<double> fv1, VecRef<double> fv2,
         std::int32_t& ierr);

}  // namespace zav::dense
