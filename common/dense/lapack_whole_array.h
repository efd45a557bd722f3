// Whole-array forms of the LAPACK factorisations, solves and inverses of
// the dense solution methods (ZAV4) and the dense REML solver (ZAVAI): each
// takes the square column-major matrix,
// the triangle ('U' or 'L') and its other arrays whole, sizes the LAPACK
// work space itself and returns LAPACK's info:
//   0     success
//   < 0   argument -info is illegal (for example a matrix that is not
//         square, or a right-hand side with another number of rows)
//   > 0   the routine's numerical failure (a leading minor that is not
//         positive definite, an exactly zero pivot or diagonal element)
//   -100  the work space could not be allocated
// Matrices of order 0 return info 0 without touching anything.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"

namespace zav::dense::la {

inline constexpr std::int32_t kWorkAllocationFailed = -100;

// Cholesky factor of a positive-definite matrix in the given triangle
// (DPOTRF); the other triangle is not referenced.
void POTRF(Array2<double>& a, char uplo, std::int32_t& info);
// Solves with the factor of POTRF; b (n x nrhs) is overwritten by X (DPOTRS).
void POTRS(const Array2<double>& a, Array2<double>& b, char uplo, std::int32_t& info);
// Inverse from the factor of POTRF, in the same triangle (DPOTRI).
void POTRI(Array2<double>& a, char uplo, std::int32_t& info);
// Inverse of a triangular matrix in place; diag 'N' or 'U' (DTRTRI).
void TRTRI(Array2<double>& a, char uplo, char diag, std::int32_t& info);

// Bunch-Kaufman factorisation U D U' or L D L' (DSYTRF); ipiv is sized to n.
void SYTRF(Array2<double>& a, char uplo, Array1<std::int32_t>& ipiv, std::int32_t& info);
// Solves with the factor of SYTRF (DSYTRS).
void SYTRS(const Array2<double>& a, Array2<double>& b, const Array1<std::int32_t>& ipiv, char uplo,
           std::int32_t& info);
// Inverse from the factor of SYTRF, in the same triangle (DSYTRI).
void SYTRI(Array2<double>& a, const Array1<std::int32_t>& ipiv, char uplo, std::int32_t& info);

// Dot product of the vector sections x(1..n) and y(1..n) (DDOT).
double DOT(std::int32_t n, const double* x, const double* y);
// y = A x with the symmetric A held in triangle uplo (DSYMM, one column of
// a.rows() elements). Does nothing for a matrix that is not square or of
// order 0.
void SYMM(const Array2<double>& a, char uplo, const double* x, double* y);

}  // namespace zav::dense::la
