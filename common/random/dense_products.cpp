/*
 * Builds each product in a new zero-filled array by adding scaled columns of the left factor,
 * which keeps the innermost loop running down one column; the inner orders must agree, as nothing
 * checks them.
 */
#include "common/random/dense_products.h"

#include <cstdint>

namespace zav::random {

Array2<double> product(dense::MatRef<const double> a, dense::MatRef<const double> b) {
  const std::int64_t m = a.rows(), n = b.cols(), kk = a.cols();
  Array2<double> c(m, n, 0.0);
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t k = 1; k <= kk; ++k) {
      const double bkj = b(k, j);
      for (std::int64_t i = 1; i <= m; ++i) c(i, j) += a(i, k) * bkj;
    }
  return c;
}

Array2<double> product_bt(dense::MatRef<const double> a, dense::MatRef<const double> b) {
  const std::int64_t m = a.rows(), n = b.rows(), kk = a.cols();
  Array2<double> c(m, n, 0.0);
  for (std::int64_t k = 1; k <= kk; ++k)
    for (std::int64_t j = 1; j <= n; ++j) {
      // Column k of b serves as row k of b^T, so b needs as many columns as a.
      const double bjk = b(j, k);
      for (std::int64_t i = 1; i <= m; ++i) c(i, j) += a(i, k) * bjk;
    }
  return c;
}

Array1<double> product(dense::MatRef<const double> a, dense::VecRef<const double> x) {
  const std::int64_t m = a.rows();
  Array1<double> y(m, 0.0);
  for (std::int64_t k = 1; k <= a.cols(); ++k)
    for (std::int64_t i = 1; i <= m; ++i) y(i) += a(i, k) * x(k);
  return y;
}

}  // namespace zav::random
