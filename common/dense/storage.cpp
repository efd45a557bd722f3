/*
 * Converts symmetric matrices between full storage and a column-wise packed triangle, and builds
 * identity, diagonal and Kronecker matrices. Unpacking and packing share one position formula, so
 * each undoes the other on the lower triangle. The template bodies are instantiated at the end for
 * float and double, the two types the header's inline entries call.
 */
#include "common/dense/storage.h"

#include <cmath>

namespace zav::dense {

std::int32_t IPOS_COLPACKED(std::int32_t i, std::int32_t j, std::int32_t n) {
  // Ordering the indices gives (i,j) and (j,i) the same position. m * (m - 3) is always even, so
  // the halving is exact: for n = 4, element (4,2) gives 4 + 1 - 2 + 4 = 7.
  const std::int32_t m = i < j ? i : j;
  const std::int32_t big = i < j ? j : i;
  return (m - 1) * n - m * (m - 3) / 2 - m + big;
}

std::int64_t packed_order(std::int64_t len) {
  if (len <= 0) return 0;
  // For len = 9 the root is about 8.54 and the estimate 3; order 3 takes 6 elements and order 4
  // would need 10, so 3 stands.
  const float root = std::sqrt(8.0f * static_cast<float>(len) + 1.0f);
  std::int64_t n = static_cast<std::int64_t>((root - 1.0f) / 2.0f);
  if (n < 0) n = 0;
  while (n > 0 && n * (n + 1) / 2 > len) --n;
  while ((n + 1) * (n + 2) / 2 <= len) ++n;
  return n;
}

namespace detail {

namespace {
// 1-based position of (i,j), i >= j, in the column-wise packed order.
inline std::int64_t colpos(std::int64_t i, std::int64_t j, std::int64_t n) {
  return (j - 1) * n - j * (j - 1) / 2 + i;
}
}  // namespace

template <class T>
void sym_unpack(VecRef<const T> ap, MatRef<T> a) {
  const std::int64_t n = a.rows();
  // The clearing precedes the reads of ap, so ap must not share storage with a.
  for (std::int64_t j = 1; j <= a.cols(); ++j)
    for (std::int64_t i = 1; i <= n; ++i) a(i, j) = T(0);
  for (std::int64_t j = 1; j <= n; ++j) {
    for (std::int64_t i = j; i <= n; ++i) {
      const T v = ap(colpos(i, j, n));
      a(i, j) = v;
      a(j, i) = v;
    }
  }
}

template <class T>
void sym_pack(MatRef<const T> a, VecRef<T> ap) {
  const std::int64_t n = a.rows();
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = j; i <= n; ++i) ap(colpos(i, j, n)) = a(i, j);
}

template <class T>
Array2<T> identity(std::int64_t n) {
  Array2<T> r(n, n, T(0));
  for (std::int64_t k = 1; k <= n; ++k) r(k, k) = T(1);
  return r;
}

template <class T>
Array1<T> diag_vector(MatRef<const T> a) {
  Array1<T> r(a.rows());
  for (std::int64_t k = 1; k <= a.rows(); ++k) r(k) = a(k, k);
  return r;
}

template <class T>
Array2<T> diag_matrix(VecRef<const T> v) {
  Array2<T> r(v.size(), v.size(), T(0));
  for (std::int64_t k = 1; k <= v.size(); ++k) r(k, k) = v(k);
  return r;
}

template <class T>
Array2<T> kron(MatRef<const T> x, MatRef<const T> y) {
  const std::int64_t p = x.rows(), q = x.cols(), r = y.rows(), s = y.cols();
  // No initial fill is needed, as the loops write each element once. With x of 2 x 3, y(2,1) *
  // x(1,3) lands in row 3, column 3.
  Array2<T> out(p * r, q * s);
  for (std::int64_t j = 1; j <= s; ++j)
    for (std::int64_t i = 1; i <= r; ++i)
      for (std::int64_t l = 1; l <= q; ++l)
        for (std::int64_t k = 1; k <= p; ++k)
          out((i - 1) * p + k, (j - 1) * q + l) = y(i, j) * x(k, l);
  return out;
}

#define ZAV_DENSE_STORAGE(T)                               \
  template void sym_unpack<T>(VecRef<const T>, MatRef<T>); \
  template void sym_pack<T>(MatRef<const T>, VecRef<T>);   \
  template Array2<T> identity<T>(std::int64_t);            \
  template Array1<T> diag_vector<T>(MatRef<const T>);      \
  template Array2<T> diag_matrix<T>(VecRef<const T>);      \
  template Array2<T> kron<T>(MatRef<const T>, MatRef<const T>);
ZAV_DENSE_STORAGE(float)
ZAV_DENSE_STORAGE(double)
#undef ZAV_DENSE_STORAGE

}  // namespace detail
}  // namespace zav::dense
