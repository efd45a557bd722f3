/*
 * Inverts m, then grows T one row and column per step: the new covariances are drawn from the
 * block finished so far, and the new diagonal follows from them.
 */
#include "common/random/cond_block.h"

#include "common/dense/semidefinite.h"
#include "common/memory/array1.h"
#include "common/random/dense_products.h"
#include "common/random/mv_normal.h"

namespace zav::random {

void GEN_COND_BLOCK(CombinedGenerator& gen, dense::MatRef<double> out, std::int32_t n,
                    dense::MatRef<double> m) {
  if (n < 1) return;
  const Array2<double> p = dense::SYM_GINV_FD(m.section(1, n, 1, n));
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i) m(i, j) = p(i, j);
  Array2<double> t(n, n, 0.0);
  t(1, 1) = 1.0;
  const dense::MatRef<const double> pr(p), tr(t);
  // With P = (2, 0.5; 0.5, 1) and k = 1: g = 0.5, w = 0.5, mu = 0.25 and sigma = 0.5. A draw x =
  // 0.6 then gives T(2,2) = 1 + 0.36 = 1.36, of which 0.36 is explained by component 1.
  for (std::int64_t k = 1; k < n; ++k) {
    const auto p11 = pr.section(1, k, 1, k);
    const auto pcol = pr.column(k + 1).section(1, k);
    const auto t11 = tr.section(1, k, 1, k);
    const Array2<double> g = dense::SYM_GINV_FD(p11);
    const Array2<double> w = product(t11, g);
    const Array1<double> mu = product(w, pcol);
    const Array2<double> sigma = product(w, t11);
    const Array1<double> x = GEN_MV_NORMAL(gen, mu, sigma);
    for (std::int64_t i = 1; i <= k; ++i) t(i, k + 1) = t(k + 1, i) = x(i);
    const Array2<double> h = dense::SYM_GINV_FD(t11);
    const Array1<double> hx = product(h, x);
    double q = 0.0;
    for (std::int64_t i = 1; i <= k; ++i) q += x(i) * hx(i);
    t(k + 1, k + 1) = 1.0 + q;
  }
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i) out(i, j) = t(i, j);
}

}  // namespace zav::random
