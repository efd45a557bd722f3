// PINV: generalised inverse, bending and reduced-rank fit of a small
// symmetric (co)variance matrix through the eigen-decomposition of its
// correlation form.
//
// A (order n) is held as its lower triangle by rows (zav::IPOS_PACKED) and is
// overwritten by the result. With d(i) = sqrt(|a(i,i)|) the correlation form
// is C = D^-1 A D^-1; its eigenvalues lambda(1) <= ... <= lambda(n) and
// orthonormal eigenvectors V come from RSP. An eigenvalue counts when it is
// at least tol.
//
// Operation (info on entry)      result in A
//   0  generalised inverse       D^-1 V L+ V^T D^-1, L+ = 1/lambda or 0 below tol
//   1  as 0, and b := A+ b
//   3  bending                   D V L' V^T D; when rank < n and
//                                -bound < lambda(1) < tol every eigenvalue is
//                                moved to m + (lambda - m) f (m the mean) so
//                                that the smallest becomes 1.1 tol; when
//                                lambda(1) <= -bound nothing is bent and A is
//                                rebuilt from the unchanged eigenvalues
//   8, 8000+k                    D V L' V^T D with the k smallest eigenvalues
//                                set to 1.1 tol (info becomes 8 at once)
//   9  reduced-rank fit          D R D, R the fit rebuilt from the eigenvalues
//                                (those below tol set to bound, rescaled to
//                                sum n) and normalised to unit diagonal; the
//                                eigenvalues and eigenvectors are listed first
// Result elements below 1e-15 in magnitude are stored as 0.
//
// Outputs: w the eigenvalues of C (after the changes of 3, 8 and 9), v the
// eigenvectors (n x n, column-major), lmin the smallest eigenvalue, rank the
// number of eigenvalues >= tol, det the product of d(i)^2 lambda(i) over all
// eigenvalues (recomputed from the changed ones by 3, 8 and 9), and info the
// status: 0 after 0 and 1; after 3, 1 when no diagonal element of A was
// negative, at most one eigenvalue was below tol and either none was or the
// bending was done, else 0; 8 after 8; 9 after 9. For n <= 0: lmin the
// largest double (1.1 tol for operation 8), rank 0, det 1, A and b kept.
//
// A zero diagonal element is scaled by 1 instead of 0 (so an all-zero row
// and column stays zero in the inverse rather than turning into NaN).
//
// Failures end the run with exit status 16 after their messages on standard
// output: an eigen-decomposition failure ("ERROR IN EISPACK SUBROUTINE RSP,
// code: "), an operation outside the table ("Subroutine PINV called with
// illegal argument for INFO : ", after the decomposition), and arrays shorter
// than n(n+1)/2 (a), n (w; b for operation 1) or n*n (v).
#pragma once

#include <cstdint>

#include "common/dense/matrix_ref.h"

namespace zav::dense {

void PINV(VecRef<double> a, std::int32_t n, VecRef<double> b, double& det, double bound, double tol,
          VecRef<double> w, VecRef<double> v, double& lmin, std::int32_t& rank, std::int32_t& info);

}  // namespace zav::dense
