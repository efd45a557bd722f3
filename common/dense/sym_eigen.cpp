/*
 * Decomposes symmetric matrices through LA_SYEV and raises eigenvalues that are too small.
 * SYM_BEND first drops zero rows and columns by calling itself on a smaller copy, then decomposes
 * with SYM_EIGEN_D, lifts the low eigenvalues and multiplies the factors back together. The driver
 * works on copies because it replaces its matrix by the eigenvectors.
 */
#include "common/dense/sym_eigen.h"

#include <limits>
#include <vector>

#include "common/dense/lapack_drivers.h"
#include "common/dense/storage.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"

namespace zav::dense {

void SYM_EIGEN(MatRef<const float> a, VecRef<float> w, MatRef<float> v) {
  Array2<double> wa(a.rows(), a.cols());
  for (std::int64_t j = 1; j <= a.cols(); ++j)
    for (std::int64_t i = 1; i <= a.rows(); ++i) wa(i, j) = static_cast<double>(a(i, j));
  Array1<double> ww(w.size());
  for (std::int64_t i = 1; i <= w.size(); ++i) ww(i) = static_cast<double>(w(i));
  LA_SYEV(wa, ww, 'v');
  for (std::int64_t j = 1; j <= v.cols() && j <= wa.cols(); ++j)
    for (std::int64_t i = 1; i <= v.rows() && i <= wa.rows(); ++i)
      v(i, j) = static_cast<float>(wa(i, j));
  for (std::int64_t i = 1; i <= w.size(); ++i) w(i) = static_cast<float>(ww(i));
}

void SYM_EIGEN_D(MatRef<const double> a, Array1<double>& w, Array2<double>& v) {
  const std::int64_t n = a.rows();
  // v is resized before a is read, so a must not refer to the storage of v.
  v.assign(n, n);
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i) v(i, j) = a(i, j);
  w.assign(n);
  LA_SYEV(v, w, 'v');
}

void SYM_BEND(MatRef<double> a, std::optional<std::string_view> text, double r,
              std::int32_t* flag) {
  if (flag != nullptr) *flag = 0;
  const std::int64_t n = a.rows();
  std::vector<std::int64_t> idx;
  for (std::int64_t i = 1; i <= n; ++i) {
    double s = 0.0;
    for (std::int64_t j = 1; j <= a.cols(); ++j) s += a(i, j) * a(i, j);
    for (std::int64_t j = 1; j <= n; ++j) s += a(j, i) * a(j, i);
    // Summed squares cannot cancel, but elements so small that their squares underflow count as
    // zero.
    if (s != 0.0) idx.push_back(i);
  }
  const auto m = static_cast<std::int64_t>(idx.size());
  if (m < n) {
    // Bend the matrix of the active rows and columns only.
    Array2<double> b(m, m);
    for (std::int64_t q = 1; q <= m; ++q)
      for (std::int64_t p = 1; p <= m; ++p) b(p, q) = a(idx[p - 1], idx[q - 1]);
    // The order shrinks with each call, so the recursion ends; the inner call sets flag and writes
    // text.
    SYM_BEND(b, text, r, flag);
    for (std::int64_t q = 1; q <= m; ++q)
      for (std::int64_t p = 1; p <= m; ++p) a(idx[p - 1], idx[q - 1]) = b(p, q);
    return;
  }
  Array1<double> w;
  Array2<double> v;
  SYM_EIGEN_D(a, w, v);
  // Order 0, reached when the whole matrix is zero, has no w(1); the largest double stands in for
  // it.
  const double wmin = n > 0 ? w(1) : std::numeric_limits<double>::max();
  if (r <= wmin) return;
  if (flag != nullptr) *flag = -1;
  const double wmax = w(n);
  // With r = 0.01 and eigenvalues -1, 2 and 10, only -1 / 10 lies below r, and -1 becomes 0.1.
  for (std::int64_t k = 1; k <= n; ++k)
    if (w(k) / wmax < r) w(k) = r * wmax;
  if (text) fio::write_list(fio::kStdout, *text);
  const Array2<double> d = DIAG_MATRIX_D(w);
  Array2<double> vd(n, n, 0.0);
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i) {
      double s = 0.0;
      for (std::int64_t k = 1; k <= n; ++k) s += v(i, k) * d(k, j);
      vd(i, j) = s;
    }
  // v and w hold all that the rebuild needs, so a can be cleared, columns beyond n included.
  for (std::int64_t j = 1; j <= a.cols(); ++j)
    for (std::int64_t i = 1; i <= n; ++i) a(i, j) = 0.0;
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i) {
      double s = 0.0;
      for (std::int64_t k = 1; k <= n; ++k) s += vd(i, k) * v(j, k);
      a(i, j) = s;
    }
}

}  // namespace zav::dense
