/*
 * Draws a multivariate normal vector by applying a Cholesky factor to independent deviates, and
 * copies Kronecker products into the caller's matrix.
 */
#include "common/random/mv_normal.h"

#include "common/dense/semidefinite.h"
#include "common/dense/storage.h"
#include "common/random/combined_deviates.h"

namespace zav::random {

Array1<double> GEN_MV_NORMAL(CombinedGenerator& gen, dense::VecRef<const double> mean,
                             dense::MatRef<const double> sigma) {
  const std::int64_t n = mean.size();
  Array1<double> z(n);
  for (std::int64_t i = 1; i <= n; ++i) z(i) = static_cast<double>(STDNOR(gen));
  const Array2<double> l = dense::SYM_CHOL_FD(sigma.section(1, n, 1, n));
  Array1<double> y(n, 0.0);
  // Adds z(m) times column m of the factor, so y ends as L z with covariance L L^T = sigma.
  for (std::int64_t m = 1; m <= n; ++m)
    for (std::int64_t i = 1; i <= n; ++i) y(i) += z(m) * l(i, m);
  Array1<double> x(n);
  for (std::int64_t i = 1; i <= n; ++i) x(i) = mean(i) + y(i);
  return x;
}

void KRON_PRODUCT(dense::MatRef<double> c, std::int32_t na, std::int32_t nb,
                  dense::MatRef<const double> a, dense::MatRef<const double> b) {
  if (na < 1 || nb < 1) return;
  const Array2<double> k = dense::KRON_D(a.section(1, na, 1, na), b.section(1, nb, 1, nb));
  // The order is widened before multiplying: na = nb = 50000 gives 2500000000, too large for 32
  // bits.
  const std::int64_t n = static_cast<std::int64_t>(na) * nb;
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i) c(i, j) = k(i, j);
}

}  // namespace zav::random
