#include "common/random/wishart.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "common/dense/semidefinite.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/random/combined_deviates.h"
#include "common/random/dense_products.h"
#include "common/random/random_stop.h"

namespace zav::random {

namespace {

void check_df(std::string_view routine, std::int32_t df, std::int64_t n) {
  if (n > 0 && df < n) {
    fio::write_list(fio::kStdout, std::string(routine) + ": degrees of freedom =", df,
                    " below the order of the scale matrix =", static_cast<std::int32_t>(n));
    stop_failed();
  }
}

// The Cholesky factor L of the scale matrix. The factorisation's pivot test
// is absolute: a scale matrix of data in large units (its elements the
// inverse of sums of squares, 1e-16 and less) would lose its pivots and
// the deviate with them. Then s is factorised on the unit diagonal,
// D^-1/2 s D^-1/2, and L = D^1/2 L_u: the deviate is the same but for
// rounding, and a scale matrix the test takes whole keeps its factor.
Array2<double> scale_factor(dense::MatRef<const double> s) {
  const std::int64_t n = s.rows();
  Array2<double> l = dense::SYM_CHOL_FD(s);
  bool lost = false;
  for (std::int64_t i = 1; i <= n; ++i) lost = lost || (l(i, i) == 0.0 && s(i, i) > 0.0);
  if (!lost) return l;
  std::vector<double> d(static_cast<std::size_t>(n));
  for (std::int64_t i = 1; i <= n; ++i)
    d[static_cast<std::size_t>(i - 1)] = s(i, i) > 0.0 ? std::sqrt(s(i, i)) : 1.0;
  Array2<double> u(n, n);
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i)
      u(i, j) = s(i, j) / (d[static_cast<std::size_t>(i - 1)] * d[static_cast<std::size_t>(j - 1)]);
  l = dense::SYM_CHOL_FD(dense::MatRef<const double>(u));
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i) l(i, j) *= d[static_cast<std::size_t>(i - 1)];
  return l;
}

// The Wishart deviate (L A)(L A)^T with scale s and df degrees of freedom.
Array2<double> bartlett_wishart(CombinedGenerator& gen, dense::MatRef<const double> s,
                                std::int32_t df) {
  const std::int64_t n = s.rows();
  Array2<double> a(n, n, 0.0);
  for (std::int64_t i = 1; i <= n; ++i) {
    const float shape = static_cast<float>(df - static_cast<std::int32_t>(i) + 1) * 0.5f;
    const float g = STDGAM(gen, shape);
    a(i, i) = static_cast<double>(std::sqrt(2.0f * g));
    for (std::int64_t j = 1; j < i; ++j) a(i, j) = static_cast<double>(STDNOR(gen));
  }
  const Array2<double> t1 = product_bt(a, a);
  const Array2<double> l = scale_factor(s.section(1, n, 1, n));
  const Array2<double> t2 = product(l, t1);
  return product_bt(t2, l);
}

}  // namespace

void GEN_WISHART(CombinedGenerator& gen, Array2<double>& w, dense::MatRef<const double> s,
                 std::int32_t df) {
  check_df("GEN_WISHART", df, s.rows());
  w = bartlett_wishart(gen, s, df);
}

void GEN_INV_WISHART(CombinedGenerator& gen, Array2<double>& w, dense::MatRef<const double> s,
                     std::int32_t df) {
  check_df("GEN_INV_WISHART", df, s.rows());
  const Array2<double> t3 = bartlett_wishart(gen, s, df);
  w = dense::SYM_GINV_SCALED_FD(t3);
}

void GEN_INV_WISHART_RESCALED(CombinedGenerator& gen, dense::VecRef<const std::int32_t> unit_traits,
                              dense::MatRef<const double> s, std::int32_t df, Array2<double>& w,
                              Array1<double>& sd) {
  const std::int64_t n = s.rows();
  for (std::int64_t k = 1; k <= unit_traits.size(); ++k) {
    if (unit_traits(k) < 1 || unit_traits(k) > n) {
      fio::write_list(fio::kStdout, "GEN_INV_WISHART_RESCALED: trait", unit_traits(k),
                      " outside 1 ..", static_cast<std::int32_t>(n));
      stop_failed();
    }
  }
  GEN_INV_WISHART(gen, w, s, df);
  sd.assign(n, 1.0);
  for (std::int64_t k = 1; k <= unit_traits.size(); ++k) {
    const std::int32_t t = unit_traits(k);
    if (!(w(t, t) > 0.0)) {
      fio::write_list(fio::kStdout, "GEN_INV_WISHART_RESCALED: drawn variance of trait", t, " =",
                      w(t, t), " is not positive");
      stop_failed();
    }
    sd(t) = std::sqrt(w(t, t));
  }
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = 1; i <= n; ++i) w(i, j) = w(i, j) / (sd(i) * sd(j));
}

}  // namespace zav::random
