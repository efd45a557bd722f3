#include "reml/start_values.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/dense/sym_eigen.h"
#include "common/numeric/ipos_packed.h"
#include "reml/listing.h"

namespace zav::reml {

namespace {

// Bends the n x n matrix m (in place) when the smallest eigenvalue of its
// correlation form lies within the rounding level of zero, either side;
// returns true when it did, with the eigenvalue before. The eigenvalues
// below kBendFraction of the largest are raised to it and the form is
// taken back to a unit diagonal, so that the variances stay as given: a
// start as near the boundary as the rounding level leaves the MME too
// ill-conditioned for a step out of it.
bool bend(Array2<double>& m, std::int32_t n, double& smallest, bool any_below = false) {
  Array2<double> c(n, n);
  std::vector<double> d(static_cast<std::size_t>(n) + 1);
  for (std::int32_t i = 1; i <= n; ++i) {
    if (!(m(i, i) > 0.0) || !std::isfinite(m(i, i))) return false;
    d[i] = std::sqrt(m(i, i));
  }
  double frobenius = 0.0;
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i) {
      c(i, j) = m(i, j) / (d[i] * d[j]);
      frobenius += c(i, j) * c(i, j);
    }
  Array1<double> w;
  Array2<double> v;
  dense::SYM_EIGEN_D(c, w, v);
  const double norm = std::sqrt(frobenius);
  smallest = w(1);
  if ((!any_below && smallest < -kStartRounding * norm) || smallest > kSingularAbove * norm)
    return false;
  const double floor = kBendFraction * w(n);
  for (std::int32_t k = 1; k <= n; ++k) w(k) = std::max(w(k), floor);
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i) {
      double x = 0.0;
      for (std::int32_t k = 1; k <= n; ++k) x += v(i, k) * w(k) * v(j, k);
      c(i, j) = x;
    }
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i)
      m(i, j) = i == j ? d[i] * d[i] : c(i, j) / std::sqrt(c(i, i) * c(j, j)) * d[i] * d[j];
  return true;
}

bool restricted(const modelinfo::RmatRecord& r, std::int32_t n) {
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= i; ++j) {
      if (r.l_cv_rest.size() > 0 && r.l_cv_rest(i, j)) return true;
      if (r.l_cor_rest.size() > 0 && r.l_cor_rest(i, j)) return true;
      if (r.l_rcov_zero.size() > 0 && i != j && r.l_rcov_zero(i, j)) return true;
    }
  return false;
}

void note(std::int32_t k, std::int32_t group, double smallest) {
  free_line(" ");
  free_line("NOTE: the starting (co)variance matrix", k,
            group > 0 ? " of residual group " + std::to_string(group) : std::string(),
            "lies on the boundary of the parameter space within the rounding of its digits");
  free_line("      (smallest eigenvalue of its correlation form", smallest,
            "); it is bent into the space, its eigenvalues raised to", kBendFraction,
            "times the largest, its variances kept");
}

}  // namespace

bool bend_trial_matrices(ZavaiState& st) {
  WorkArrays& w = st.w;
  bool any = false;
  double smallest = 0.0;
  for (std::int32_t l = 1; l <= st.mi.NRANDOM; ++l) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(l);
    const std::int32_t n = r.n_rc;
    if (n < 2 || r.l_reduce || restricted(r, n)) continue;
    Array2<double> g(n, n);
    for (std::int32_t a = 1; a <= n; ++a)
      for (std::int32_t b = 1; b <= n; ++b) g(a, b) = w.THETA(w.IPG0(l, IPOS_PACKED(a, b)));
    if (!bend(g, n, smallest, true)) continue;
    any = true;
    for (std::int32_t a = 1; a <= n; ++a)
      for (std::int32_t b = 1; b <= a; ++b) w.THETA(w.IPG0(l, IPOS_PACKED(a, b))) = g(a, b);
  }
  return any;
}

std::int32_t bend_starting_matrices(ZavaiState& st) {
  modelinfo::ModelInfo& mi = st.mi;
  std::int32_t bent = 0;
  double smallest = 0.0;
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    modelinfo::RmatRecord& r = mi.RMAT(k);
    const std::int32_t n = r.n_rc;
    if (n < 2 || r.l_reduce || restricted(r, n)) continue;
    if (!bend(r.cov_mat, n, smallest)) continue;
    note(k, 0, smallest);
    ++bent;
  }
  modelinfo::RmatRecord& res = st.residual();
  const std::int32_t n = res.n_rc, R = mi.NRANDOM + 1;
  if (n < 2 || restricted(res, n)) return bent;
  for (std::int32_t g = 1; g <= res.grp_nlev; ++g) {
    Array2<double> m(n, n);
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t j = 1; j <= n; ++j) m(i, j) = res.hetgr_cov_mat(g, i, j);
    if (!bend(m, n, smallest)) continue;
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t j = 1; j <= n; ++j) {
        res.hetgr_cov_mat(g, i, j) = m(i, j);
        if (g == 1) res.cov_mat(i, j) = res.hetgr_cov_mat(0, i, j) = m(i, j);
      }
    note(R, res.grp_nlev > 1 ? res.hetgr_code(g) : 0, smallest);
    ++bent;
  }
  return bent;
}

}  // namespace zav::reml
