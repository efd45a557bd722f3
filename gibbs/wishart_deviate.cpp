/*
 * Factors the scale, draws in packed form and spreads the result over both triangles of W; packing
 * and unpacking must walk the lower triangle in the same order.
 */
#include "gibbs/wishart_deviate.h"

#include <vector>

#include "common/dense/matrix_ref.h"
#include "common/random/ranmar_deviates.h"
#include "gibbs/qorn_listing.h"

namespace zav::gibbs {

void swh(QornState& st, std::int32_t n, Array2<double>& W, std::int32_t nu, const Array2<double>& S,
         std::int32_t& status) {
  // DCHOL works on this copy, as S must stay whole for the listing when the factoring fails.
  Array2<double> u(n, n, 0.0);
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i) u(i, j) = S(i, j);
  std::int32_t info = 0;
  random::DCHOL(dense::MatRef<double>(u.data(), n, n), n, n, info);
  if (info != 0) {
    free_line("swh called wiht invalid scale matrix");
    std::vector<double> v;
    for (std::int32_t j = 1; j <= n; ++j)
      for (std::int32_t i = 1; i <= n; ++i) v.push_back(S(i, j));
    free_line("v=", v);
    qorn_stop(16);
  }
  // The lower factor L = U^T, packed by columns.
  const std::int64_t np = static_cast<std::int64_t>(n) * (n + 1) / 2;
  Array1<double> l(np, 0.0), w(np, 0.0), spare(1, 0.0);
  std::int64_t p = 1;
  // For n = 2 the order is u(1, 1), u(1, 2), u(2, 2).
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = j; i <= n; ++i) l(p++) = u(j, i);
  // n = 3 and nu = 10 give 12 degrees of freedom.
  random::WISHRT(st.rng.ranmar, l, w, n, spare, n + nu - 1);
  W.assign(n, n, 0.0);
  p = 1;
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = j; i <= n; ++i) {
      W(i, j) = w(p);
      W(j, i) = w(p);
      ++p;
    }
  status = 0;
}

}  // namespace zav::gibbs
