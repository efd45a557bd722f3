// The semidefinite Cholesky family of the dense module: factor with rank
// (SYM_CHOL), generalised inverse (SYM_GINV), solve (SYM_SOLVE) and
// determinant (SYM_DET) of symmetric positive semidefinite matrices.
//
// All of them run one factorisation step: for i = 1..n the pivot
// d = A(i,i) - sum_k<i L(i,k)^2 is rejected when |d| < DENSE_SYM_TOL (an
// absolute test; row and column i of the factor become zero, the pivot does
// not count in the rank), a pivot d <= -DENSE_SYM_TOL writes
//   " Matrix not semipositive-definite, row " i
// on standard output and ends the run with exit status 16, and otherwise
// L(i,i) = sqrt(d). A singular matrix is no failure: it shows in the rank and
// in the zero rows and columns.
//
// Conventions shared by every member:
// - Only the diagonal and the lower triangle of the input are read.
// - Full storage: any MatRef, order n = rows, at least n columns.
// - Packed storage: lower triangle by columns (see storage.h), n derived from
//   the length by packed_order; elements behind the triangle are neither read
//   nor written.
// - Suffixes: _S/_D in place on full storage; _SP/_DP in place on packed;
//   _SF/_DF functions of a packed argument (packed result of the argument's
//   length); _FS/_FD functions of a full argument (n x n result). S single,
//   D double precision. Single-precision members compute in single precision
//   (SYM_DET always in double); only the tolerance tests widen to double.
// - rank, where offered, is optional (nullptr: nothing written) and receives
//   the number of accepted pivots.
#pragma once

#include <cstdint>

#include "common/dense/matrix_ref.h"
#include "common/memory/array1.h"

namespace zav::dense {

// Absolute pivot tolerance of the family; never changed.
inline constexpr double DENSE_SYM_TOL = 1.0e-15;

namespace detail {
enum class SymOp { chol, ginv };
template <class T>
void sym_core(SymOp op, MatRef<T> a, std::int32_t* rank);
template <class T>
void sym_packed(SymOp op, VecRef<T> ap, std::int32_t* rank);
template <class T>
Array1<T> sym_packed_copy(SymOp op, VecRef<const T> ap);
template <class T>
Array2<T> sym_full_copy(SymOp op, MatRef<const T> a);

template <class T>
void solve_core(MatRef<T> a, VecRef<T> x, std::int32_t* rank);
template <class T>
void solve_packed(VecRef<const T> ap, VecRef<const T> b, VecRef<T> x, std::int32_t* rank);
template <class T>
Array1<T> solve_packed_copy(VecRef<const T> ap, VecRef<const T> b);
template <class T>
Array1<T> solve_full_copy(MatRef<const T> a, VecRef<const T> b);
template <class T>
void solve_full(MatRef<const T> a, VecRef<const T> b, VecRef<T> x, std::int32_t* rank);

template <class T>
double det_full(MatRef<const T> a);
template <class T>
double det_packed(VecRef<const T> ap);
}  // namespace detail

// ---- SYM_CHOL: the lower factor L. On return the lower triangle of the
// leading n x n block holds L, everything above the diagonal is zero, and a
// rejected pivot's row (across all columns of the array) and column are zero.
inline void SYM_CHOL_S(MatRef<float> a, std::int32_t* rank = nullptr) {
  detail::sym_core(detail::SymOp::chol, a, rank);
}
inline void SYM_CHOL_D(MatRef<double> a, std::int32_t* rank = nullptr) {
  detail::sym_core(detail::SymOp::chol, a, rank);
}
inline void SYM_CHOL_SP(VecRef<float> a, std::int32_t* rank = nullptr) {
  detail::sym_packed(detail::SymOp::chol, a, rank);
}
inline void SYM_CHOL_DP(VecRef<double> a, std::int32_t* rank = nullptr) {
  detail::sym_packed(detail::SymOp::chol, a, rank);
}
inline Array1<float> SYM_CHOL_SF(VecRef<const float> a) {
  return detail::sym_packed_copy(detail::SymOp::chol, a);
}
inline Array1<double> SYM_CHOL_DF(VecRef<const double> a) {
  return detail::sym_packed_copy(detail::SymOp::chol, a);
}
inline Array2<float> SYM_CHOL_FS(MatRef<const float> a) {
  return detail::sym_full_copy(detail::SymOp::chol, a);
}
inline Array2<double> SYM_CHOL_FD(MatRef<const double> a) {
  return detail::sym_full_copy(detail::SymOp::chol, a);
}

// ---- SYM_GINV: the generalised inverse G, exactly symmetric (full storage:
// both triangles of the leading n x n block). G is zero on the rows and
// columns of rejected pivots and the inverse of the submatrix of the accepted
// ones elsewhere; for a positive definite matrix it is the inverse.
inline void SYM_GINV_S(MatRef<float> a, std::int32_t* rank = nullptr) {
  detail::sym_core(detail::SymOp::ginv, a, rank);
}
inline void SYM_GINV_D(MatRef<double> a, std::int32_t* rank = nullptr) {
  detail::sym_core(detail::SymOp::ginv, a, rank);
}
inline void SYM_GINV_SP(VecRef<float> a, std::int32_t* rank = nullptr) {
  detail::sym_packed(detail::SymOp::ginv, a, rank);
}
inline void SYM_GINV_DP(VecRef<double> a, std::int32_t* rank = nullptr) {
  detail::sym_packed(detail::SymOp::ginv, a, rank);
}
inline Array1<float> SYM_GINV_SF(VecRef<const float> a) {
  return detail::sym_packed_copy(detail::SymOp::ginv, a);
}
inline Array1<double> SYM_GINV_DF(VecRef<const double> a) {
  return detail::sym_packed_copy(detail::SymOp::ginv, a);
}
inline Array2<float> SYM_GINV_FS(MatRef<const float> a) {
  return detail::sym_full_copy(detail::SymOp::ginv, a);
}
inline Array2<double> SYM_GINV_FD(MatRef<const double> a) {
  return detail::sym_full_copy(detail::SymOp::ginv, a);
}

// SYM_GINV_FD of a matrix in any units. The pivot test is absolute, so a
// matrix whose elements are all tiny (the inverse of sums of squares of data
// in large units) would lose every pivot. Where the plain inverse loses a
// pivot whose diagonal element is positive, the inverse is taken on the
// unit diagonal, D^-1/2 A D^-1/2, and scaled back: only a pivot small
// against its own diagonal is then dependent. A matrix the test takes whole
// gets the plain inverse.
Array2<double> SYM_GINV_SCALED_FD(MatRef<const double> a);

// ---- SYM_SOLVE: x with A x = b on the accepted rows; the component of every
// rejected row is zero and its right-hand side is not used. x must have at
// least n elements; those behind the n-th come back zero.
// Cores: x holds b on entry; A is replaced by its factor L.
inline void SYM_SOLVE_S(MatRef<float> a, VecRef<float> x, std::int32_t* rank = nullptr) {
  detail::solve_core(a, x, rank);
}
inline void SYM_SOLVE_D(MatRef<double> a, VecRef<double> x, std::int32_t* rank = nullptr) {
  detail::solve_core(a, x, rank);
}
// Packed A, kept; x(i) = b(i) for i = 1..size(x) first (b at least as long as x).
inline void SYM_SOLVE_SP(VecRef<const float> a, VecRef<const float> b, VecRef<float> x,
                         std::int32_t* rank = nullptr) {
  detail::solve_packed(a, b, x, rank);
}
inline void SYM_SOLVE_DP(VecRef<const double> a, VecRef<const double> b, VecRef<double> x,
                         std::int32_t* rank = nullptr) {
  detail::solve_packed(a, b, x, rank);
}
// Packed A; the result has size(b) elements.
inline Array1<float> SYM_SOLVE_SF(VecRef<const float> a, VecRef<const float> b) {
  return detail::solve_packed_copy(a, b);
}
inline Array1<double> SYM_SOLVE_DF(VecRef<const double> a, VecRef<const double> b) {
  return detail::solve_packed_copy(a, b);
}
// Full A; the result has n elements (b is read at 1..n only).
inline Array1<float> SYM_SOLVE_SW(MatRef<const float> a, VecRef<const float> b) {
  return detail::solve_full_copy(a, b);
}
inline Array1<double> SYM_SOLVE_DW(MatRef<const double> a, VecRef<const double> b) {
  return detail::solve_full_copy(a, b);
}
// Full A, kept; x(i) = b(i) for i = 1..size(x) first.
inline void SYM_SOLVE_FS(MatRef<const float> a, VecRef<const float> b, VecRef<float> x,
                         std::int32_t* rank = nullptr) {
  detail::solve_full(a, b, x, rank);
}
inline void SYM_SOLVE_FD(MatRef<const double> a, VecRef<const double> b, VecRef<double> x,
                         std::int32_t* rank = nullptr) {
  detail::solve_full(a, b, x, rank);
}

// ---- SYM_DET: the product of the accepted pivots (rejected ones are left
// out, so a matrix whose pivots are all rejected gives 1), computed in double
// precision on a private copy; the single-precision members return the
// nearest float. The argument is not changed.
inline double SYM_DET_D(MatRef<const double> a) {
  return detail::det_full(a);
}
inline float SYM_DET_S(MatRef<const float> a) {
  return static_cast<float>(detail::det_full(a));
}
inline double SYM_DET_DP(VecRef<const double> a) {
  return detail::det_packed(a);
}
inline float SYM_DET_SP(VecRef<const float> a) {
  return static_cast<float>(detail::det_packed(a));
}

}  // namespace zav::dense
