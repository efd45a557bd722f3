/*
 * Draws normal deviates confined to intervals, singly or as vectors. Each truncated value goes
 * through truncated_draw, which maps a uniform into a probability range and inverts it.
 * GEN_TRUNC_MVN builds a vector component by component from conditional moments; the CHOL form
 * first draws the leading free block at once, and the SORTED form reorders so that this block
 * holds all free components. The generator and the kept normal parameters are passed through every
 * draw, so call order affects results.
 */
#include "common/random/truncated_normal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/dense/semidefinite.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/random/combined_deviates.h"
#include "common/random/random_stop.h"

namespace zav::random {

namespace {

using dense::MatRef;
using dense::VecRef;

void check_bounds(double a, double b) {
  if (b < a) {
    fio::write_list(fio::kStdout, "GEN_TRUNC_NORMAL: bound b =", b, " < bound a =", a);
    stop_failed();
  }
}

// Steps 4 to 9 of the truncated draw with mean m and standard deviation sd.
double truncated_draw(CombinedGenerator& gen, NormalKept& kept, double a, double b, double m,
                      double sd) {
  const double fa = NORMALCDF(kept, a, m, sd);
  const double fb = NORMALCDF(kept, b, m, sd);
  const double u = static_cast<double>(gen.UNIDEV());
  double p = fa + (fb - fa) * u;
  constexpr double lower = static_cast<double>(1e-10f), upper = 0.9999999999;
  if (p < lower) p = lower;
  if (p > upper) p = upper;
  // No mean or standard deviation is passed, so z is a standard quantile only while the kept
  // inverse pair holds its initial 0 and 1. For a = 0, b = 1, m = 0, sd = 1 and u = 0.5, p is
  // about 0.671 and z about 0.44.
  const double z = NORMAL_INVCDF(kept, p);
  // The clamp limits z to about +-6.36: an interval beyond that reach would
  // otherwise get a deviate outside it.
  return std::clamp(m + sd * z, a, b);
}

// Conditional mean and variance of component k given x(1..k-1).
void conditional(std::int64_t k, VecRef<const double> x, VecRef<const double> mean,
                 MatRef<const double> sigma, double& m, double& v) {
  m = mean(k);
  v = sigma(k, k);
  if (k == 1) return;
  const Array2<double> g = dense::SYM_GINV_FD(sigma.section(1, k - 1, 1, k - 1));
  for (std::int64_t h = 1; h < k; ++h) {
    // c is the regression weight of component k on component h. With unit variances, covariance
    // 0.5, zero means and x(1) = 2, component 2 gets c = 0.5, m = 1 and v = 0.75.
    double c = 0.0;
    for (std::int64_t l = 1; l < k; ++l) c += g(h, l) * sigma(l, k);
    m += c * (x(h) - mean(h));
    v -= c * sigma(h, k);
  }
}

// Components first..n in order, each from its conditional distribution.
void components_in_order(CombinedGenerator& gen, NormalKept& kept, std::int64_t first,
                         VecRef<double> x, VecRef<const double> a, VecRef<const double> b,
                         VecRef<const double> mean, MatRef<const double> sigma) {
  // x(1..first-1) must already be drawn, since conditional reads every earlier component.
  for (std::int64_t k = first; k <= x.size(); ++k) {
    double m, v;
    conditional(k, x, mean, sigma, m, v);
    // b(k) <= a(k) marks a free component, so equal bounds mean no truncation here, whereas
    // GEN_TRUNC_NORMAL pins the result to them. A truncated component with v <= 0 ends the run
    // there; a free one takes its conditional mean.
    if (b(k) > a(k)) {
      x(k) = GEN_TRUNC_NORMAL(gen, kept, a(k), b(k), m, v);
    } else if (v > 0.0) {
      x(k) = m + std::sqrt(v) * static_cast<double>(STDNOR(gen));
    } else {
      x(k) = m;
    }
  }
}

// x = mean + L z for the leading q components (L lower triangular).
void add_factor_product(VecRef<double> x, VecRef<const double> mean, const Array2<double>& l,
                        const Array1<double>& z, std::int64_t q) {
  for (std::int64_t i = 1; i <= q; ++i) {
    double s = 0.0;
    for (std::int64_t j = 1; j <= i; ++j) s += l(i, j) * z(j);
    x(i) = mean(i) + s;
  }
}

}  // namespace

double GEN_TRUNC_NORMAL(CombinedGenerator& gen, NormalKept& kept, double a, double b,
                        std::optional<double> mean, std::optional<double> var) {
  check_bounds(a, b);
  const double m = mean.value_or(0.0), v = var.value_or(1.0);
  if (v <= 0.0) {
    fio::write_list(fio::kStdout, "GEN_TRUNC_NORMAL: variance =", v, " <= 0");
    stop_failed();
  }
  return truncated_draw(gen, kept, a, b, m, std::sqrt(v));
}

double GEN_TRUNC_STDNORMAL(CombinedGenerator& gen, NormalKept& kept, double a, double b) {
  check_bounds(a, b);
  return truncated_draw(gen, kept, a, b, 0.0, 1.0);
}

void GEN_MVN_TRUNC1(CombinedGenerator& gen, NormalKept& kept, VecRef<double> x, double a, double b,
                    VecRef<const double> mean, MatRef<const double> sigma) {
  const std::int64_t n = x.size();
  if (n < 1) return;
  const Array2<double> l = dense::SYM_CHOL_FD(sigma);
  Array1<double> z(n, 0.0);
  // L is lower triangular with sd1 as its first diagonal element, so x(1) = mean(1) + sd1 z(1),
  // and truncating z(1) to the standardised bounds truncates x(1). sigma(1, 1) must be positive; a
  // variance of 4 with mean 0 turns a = 1 into 0.5.
  const double sd1 = std::sqrt(sigma(1, 1));
  z(1) = GEN_TRUNC_STDNORMAL(gen, kept, (a - mean(1)) / sd1, (b - mean(1)) / sd1);
  for (std::int64_t i = 2; i <= n; ++i) z(i) = static_cast<double>(STDNOR(gen));
  add_factor_product(x, mean, l, z, n);
}

void GEN_TRUNC_MVN(CombinedGenerator& gen, NormalKept& kept, VecRef<double> x,
                   VecRef<const double> a, VecRef<const double> b, VecRef<const double> mean,
                   MatRef<const double> sigma) {
  components_in_order(gen, kept, 1, x, a, b, mean, sigma);
}

void GEN_TRUNC_MVN_CHOL(CombinedGenerator& gen, NormalKept& kept, VecRef<double> x,
                        VecRef<const double> a, VecRef<const double> b, VecRef<const double> mean,
                        MatRef<const double> sigma) {
  const std::int64_t n = x.size();
  if (n < 1) return;
  if (b(1) > a(1)) return GEN_TRUNC_MVN(gen, kept, x, a, b, mean, sigma);
  std::int64_t q = 0;
  while (q < n && !(b(q + 1) > a(q + 1))) ++q;
  Array1<double> z(q, 0.0);
  for (std::int64_t i = 1; i <= q; ++i) z(i) = static_cast<double>(STDNOR(gen));
  const Array2<double> l = dense::SYM_CHOL_FD(sigma.section(1, q, 1, q));
  add_factor_product(x, mean, l, z, q);
  // When all components are free, q = n and this call draws nothing.
  components_in_order(gen, kept, q + 1, x, a, b, mean, sigma);
}

void GEN_TRUNC_MVN_SORTED(CombinedGenerator& gen, NormalKept& kept, VecRef<double> x,
                          VecRef<const double> a, VecRef<const double> b, VecRef<const double> mean,
                          MatRef<const double> sigma) {
  const std::int64_t n = x.size();
  // order(position) = original component.
  Array1<std::int64_t> order(n, 0);
  // Free components fill order from the front, truncated ones from the back, until the two meet.
  // With 1 and 3 truncated out of 4, order becomes 2, 4, 3, 1.
  std::int64_t front = 0, back = n + 1;
  for (std::int64_t k = 1; k <= n; ++k) {
    if (b(k) > a(k)) {
      order(--back) = k;
    } else {
      order(++front) = k;
    }
  }
  Array1<double> ra(n), rb(n), rm(n), rx(n, 0.0);
  Array2<double> rs(n, n);
  for (std::int64_t i = 1; i <= n; ++i) {
    ra(i) = a(order(i));
    rb(i) = b(order(i));
    rm(i) = mean(order(i));
    for (std::int64_t j = 1; j <= n; ++j) rs(i, j) = sigma(order(i), order(j));
  }
  GEN_TRUNC_MVN_CHOL(gen, kept, rx, ra, rb, rm, rs);
  for (std::int64_t i = 1; i <= n; ++i) x(order(i)) = rx(i);
}

}  // namespace zav::random
