/*
 * Solves dense square systems and inverts matrices by copying the caller's view into a
 * double-precision work array, handing it to LA_GESV and converting the result back to T. The
 * copies are needed because LA_GESV overwrites both its arguments and because a view may have
 * steps between its elements. An inverse is the same solve with the identity as right-hand side.
 * Shapes are left to LA_GESV, which ends the run on a mismatch.
 */
#include "common/dense/general_solve.h"

#include "common/dense/lapack_drivers.h"
#include "common/dense/storage.h"

namespace zav::dense {

namespace detail {

namespace {
template <class T>
Array2<double> widened(MatRef<const T> a, std::int64_t rows, std::int64_t cols) {
  Array2<double> w(rows, cols);
  for (std::int64_t j = 1; j <= cols; ++j)
    for (std::int64_t i = 1; i <= rows; ++i) w(i, j) = static_cast<double>(a(i, j));
  return w;
}
}  // namespace

template <class T>
Array1<T> mat_solve(MatRef<const T> a, VecRef<const T> b) {
  Array2<double> w = widened(a, a.rows(), a.cols());
  Array2<double> rhs(b.size(), 1);
  for (std::int64_t i = 1; i <= b.size(); ++i) rhs(i, 1) = static_cast<double>(b(i));
  LA_GESV(w, rhs);
  Array1<T> x(b.size());
  for (std::int64_t i = 1; i <= b.size(); ++i) x(i) = static_cast<T>(rhs(i, 1));
  return x;
}

template <class T>
Array2<T> mat_inv_copy(MatRef<const T> a, bool leading_block) {
  const std::int64_t n = a.rows();
  // With leading_block a 3 x 5 view is inverted as its first 3 x 3 block; without it all 5 columns
  // are kept and LA_GESV stops the run.
  Array2<double> w = widened(a, n, leading_block ? n : a.cols());
  Array2<double> x = identity<double>(n);
  LA_GESV(w, x);
  if constexpr (std::is_same_v<T, double>) {
    return x;
  } else {
    Array2<T> r(n, n);
    for (std::int64_t j = 1; j <= n; ++j)
      for (std::int64_t i = 1; i <= n; ++i) r(i, j) = static_cast<T>(x(i, j));
    return r;
  }
}

template <class T>
void mat_inv_in_place(MatRef<T> a) {
  const std::int64_t n = a.rows();
  Array2<double> w = widened(MatRef<const T>(a), n, a.cols());
  Array2<double> x = identity<double>(n);
  LA_GESV(w, x);
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i) a(i, j) = static_cast<T>(x(i, j));
}

// The header only declares these templates, so each T its inline wrappers use must be instantiated
// here.
template Array1<float> mat_solve<float>(MatRef<const float>, VecRef<const float>);
template Array1<double> mat_solve<double>(MatRef<const double>, VecRef<const double>);
template Array2<float> mat_inv_copy<float>(MatRef<const float>, bool);
template Array2<double> mat_inv_copy<double>(MatRef<const double>, bool);
template void mat_inv_in_place<float>(MatRef<float>);
template void mat_inv_in_place<double>(MatRef<double>);

}  // namespace detail

namespace {
template <class T>
void solve_into(MatRef<const T> a, VecRef<const T> b, VecRef<T> x) {
  // The whole result exists in r before x is written, so x may share storage with b.
  const Array1<T> r = detail::mat_solve(a, b);
  for (std::int64_t i = 1; i <= r.size(); ++i) x(i) = r(i);
}
}  // namespace

void MAT_SOLVE_S(MatRef<const float> a, VecRef<const float> b, VecRef<float> x) {
  solve_into(a, b, x);
}
void MAT_SOLVE_D(MatRef<const double> a, VecRef<const double> b, VecRef<double> x) {
  solve_into(a, b, x);
}

}  // namespace zav::dense
