// General square solve and inverse through LU factorisation with partial
// pivoting (LA_GESV). No dependencies are detected: a matrix that the
// factorisation finds exactly singular, or a matrix that is not square, ends
// the run with exit status 16 after the driver's report (lapack_drivers.h).
// All solving is done in double precision; the single-precision members
// convert to double for the solve and back to the nearest float. Every member
// except MAT_INV_S/MAT_INV_D leaves its arguments unchanged. n = rows of A.
#pragma once

#include "common/dense/matrix_ref.h"
#include "common/memory/array1.h"

namespace zav::dense {

namespace detail {
template <class T>
Array1<T> mat_solve(MatRef<const T> a, VecRef<const T> b);
template <class T>
Array2<T> mat_inv_copy(MatRef<const T> a, bool leading_block);
template <class T>
void mat_inv_in_place(MatRef<T> a);
}  // namespace detail

// x = A^-1 b; b must have n elements.
inline Array1<float> MAT_SOLVE_SF(MatRef<const float> a, VecRef<const float> b) {
  return detail::mat_solve(a, b);
}
inline Array1<double> MAT_SOLVE_DF(MatRef<const double> a, VecRef<const double> b) {
  return detail::mat_solve(a, b);
}
// The same into x (as many elements as b has).
void MAT_SOLVE_S(MatRef<const float> a, VecRef<const float> b, VecRef<float> x);
void MAT_SOLVE_D(MatRef<const double> a, VecRef<const double> b, VecRef<double> x);

// A^-1 as a new n x n matrix. MAT_INV_DF reads only the leading n x n block
// (the caller passes at least n columns); MAT_INV_SF takes all of A.
inline Array2<float> MAT_INV_SF(MatRef<const float> a) {
  return detail::mat_inv_copy(a, false);
}
inline Array2<double> MAT_INV_DF(MatRef<const double> a) {
  return detail::mat_inv_copy(a, true);
}
// A := A^-1 in place.
inline void MAT_INV_S(MatRef<float> a) {
  detail::mat_inv_in_place(a);
}
inline void MAT_INV_D(MatRef<double> a) {
  detail::mat_inv_in_place(a);
}

}  // namespace zav::dense
