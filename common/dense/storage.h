// Storage conversions and small matrix constructors of the dense module.
//
// Packed storage here is the lower triangle of a symmetric matrix column by
// column: A(1,1), A(2,1), ..., A(n,1), A(2,2), ..., A(n,n); element (i,j),
// i >= j, at (j-1)*n - j*(j-1)/2 + i (IPOS_COLPACKED). This is NOT the
// row-wise order of zav::IPOS_PACKED used by the equations and by PINV; the
// two agree only for n <= 2.
//
// Full storage is any MatRef; the order n of a square matrix is its number of
// rows, and the caller supplies at least n columns. Function results are new
// contiguous arrays. Nothing here checks its arguments: shapes are the
// caller's duty, as stated with each entry.
#pragma once

#include <cstdint>

#include "common/dense/matrix_ref.h"
#include "common/memory/array1.h"

namespace zav::dense {

// Position of element (i,j) of an order-n matrix in the packed order above
// (4-byte arithmetic, meaningful for 1 <= i, j <= n).
std::int32_t IPOS_COLPACKED(std::int32_t i, std::int32_t j, std::int32_t n);

// Order of a packed array of `len` elements: the largest n whose triangle
// n(n+1)/2 fits in len. The estimate (sqrt(8 len + 1) - 1)/2 is taken in
// single precision, then corrected in integers, so that large lengths where
// single precision misjudges the root never give a triangle beyond the array.
std::int64_t packed_order(std::int64_t len);

namespace detail {
template <class T>
void sym_unpack(VecRef<const T> ap, MatRef<T> a);
template <class T>
void sym_pack(MatRef<const T> a, VecRef<T> ap);
template <class T>
Array2<T> identity(std::int64_t n);
template <class T>
Array1<T> diag_vector(MatRef<const T> a);
template <class T>
Array2<T> diag_matrix(VecRef<const T> v);
template <class T>
Array2<T> kron(MatRef<const T> x, MatRef<const T> y);
}  // namespace detail

// Clears every element of a (all its rows and columns), then fills its
// leading n x n block (n = rows of a) with the symmetric matrix held in ap.
// ap must hold at least n(n+1)/2 elements.
inline void SYM_UNPACK_S(VecRef<const float> ap, MatRef<float> a) {
  detail::sym_unpack(ap, a);
}
inline void SYM_UNPACK_D(VecRef<const double> ap, MatRef<double> a) {
  detail::sym_unpack(ap, a);
}

// Writes the diagonal and lower triangle of a (n = rows) to ap positions
// 1..n(n+1)/2; the upper triangle is not read, later elements of ap are kept.
inline void SYM_PACK_CONV(MatRef<const float> a, VecRef<float> ap) {
  detail::sym_pack(a, ap);
}
inline void SYM_PACK_CONV(MatRef<const double> a, VecRef<double> ap) {
  detail::sym_pack(a, ap);
}

// n x n identity, n = rows of x (values of x are not read).
inline Array2<float> IDENTITY_MATRIX_S(MatRef<const float> x) {
  return detail::identity<float>(x.rows());
}
inline Array2<double> IDENTITY_MATRIX_D(MatRef<const double> x) {
  return detail::identity<double>(x.rows());
}

// Diagonal a(k,k), k = 1..rows of a (a square).
inline Array1<float> DIAG_VECTOR_S(MatRef<const float> a) {
  return detail::diag_vector(a);
}
inline Array1<double> DIAG_VECTOR_D(MatRef<const double> a) {
  return detail::diag_vector(a);
}

// size(v) x size(v) matrix with v on the diagonal, zero elsewhere.
inline Array2<float> DIAG_MATRIX_S(VecRef<const float> v) {
  return detail::diag_matrix(v);
}
inline Array2<double> DIAG_MATRIX_D(VecRef<const double> v) {
  return detail::diag_matrix(v);
}

// Kronecker product y (x) x of x (p x q) and y (r x s): a (p r) x (q s) matrix
// whose block (i,j) of p x q elements is y(i,j) * x. Note the order: the
// second argument is the outer factor.
inline Array2<float> KRON_S(MatRef<const float> x, MatRef<const float> y) {
  return detail::kron(x, y);
}
inline Array2<double> KRON_D(MatRef<const double> x, MatRef<const double> y) {
  return detail::kron(x, y);
}

}  // namespace zav::dense
