/*
 * Looks for covariance matrices that are singular or close to it, and for variances that are
 * locked or very small, and lists them. Matrices are judged in correlation form, so the units of
 * the traits do not affect the result. correlation_eigenvalues is the shared test:
 * random_matrix_near_singular turns it into a yes or no for the random effects, while
 * BOUNDARY_NOTE combines it with a scan of single correlations and a check of the variances. All
 * checks of BOUNDARY_NOTE share one flag, which decides on the heading, the closing advice and the
 * return value.
 */
#include "reml/boundary.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "common/dense/sym_eigen.h"
#include "reml/theta.h"

namespace zav::reml {

namespace {

// Calls `near` for every pair (i, j), j < i, of the matrix whose
// correlation lies within kNearOne of +-1.
void near_pairs(std::int32_t n, const std::function<double(std::int32_t, std::int32_t)>& m,
                const std::function<void(std::int32_t, std::int32_t, double)>& near) {
  for (std::int32_t i = 2; i <= n; ++i)
    for (std::int32_t j = 1; j < i; ++j) {
      const double v = m(i, i) * m(j, j);
      // The negated test also skips a NaN product, so the square root and the division below see
      // only positive values.
      if (!(v > 0.0)) continue;
      // Variances 4 and 9 with covariance 6 give 6 / sqrt(36) = 1, a pair on the boundary.
      const double r = m(i, j) / std::sqrt(v);
      // Correlations beyond +-1, possible in a matrix that is not positive definite, are reported
      // too.
      if (std::fabs(r) >= 1.0 - kNearOne) near(i, j, r);
    }
}

}  // namespace

// Scales the matrix to unit diagonal and returns its extreme eigenvalues; a 2 by 2 matrix with
// correlation 0.9 gives 0.1 and 1.9. Returns false, leaving both outputs untouched, when a
// diagonal element is not positive or is NaN, and also false when an eigenvalue is not finite.
// Callers must test the result before using the outputs.
bool correlation_eigenvalues(std::int32_t n,
                             const std::function<double(std::int32_t, std::int32_t)>& m,
                             double& smallest, double& largest) {
  Array2<double> c(n, n);
  for (std::int32_t i = 1; i <= n; ++i)
    if (!(m(i, i) > 0.0)) return false;
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = 1; i <= n; ++i) c(i, j) = m(i, j) / std::sqrt(m(i, i) * m(j, j));
  Array1<double> w;
  Array2<double> v;
  dense::SYM_EIGEN_D(c, w, v);
  // Relies on SYM_EIGEN_D returning the eigenvalues in ascending order.
  smallest = w(1);
  largest = w(n);
  return std::isfinite(smallest) && std::isfinite(largest);
}

// Stops at the first random effect matrix that qualifies and leaves the residual out. A matrix
// without usable eigenvalues does not count as near singular.
bool random_matrix_near_singular(const ZavaiState& st) {
  for (std::int32_t k = 1; k <= st.mi.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    // A single row has correlation form 1 and cannot be near singular by this measure.
    if (r.n_rc < 2) continue;
    double smallest = 0.0, largest = 0.0;
    const auto m = [&](std::int32_t i, std::int32_t j) { return r.cov_mat(i, j); };
    if (correlation_eigenvalues(r.n_rc, m, smallest, largest) &&
        smallest < kSmallEigenvalue * largest)
      return true;
  }
  return false;
}

// Returns 1 when at least one finding was listed; otherwise returns 0 and prints nothing, not even
// the heading.
std::int32_t BOUNDARY_NOTE(ZavaiState& st) {
  modelinfo::ModelInfo& mi = st.mi;
  Listing& out = st.out;
  bool any = false;
  // Every check calls this before its own line, so the heading appears once, ahead of the first
  // finding, and its three lines are counted once.
  auto head = [&] {
    if (any) return;
    any = true;
    free_line(" ");
    free_line(" ");
    free_line("NOTE: estimates at or near the boundary of the parameter space");
    out.count(3);
  };
  auto correlation = [&](std::int32_t k, std::int32_t g, std::int32_t i, std::int32_t j, double r) {
    head();
    // A group of 0 stands for no group and selects the shorter line.
    if (g > 0)
      format_line("(5X,A,F12.8,A,I3,A,I3,A,I3,A,I10)", "correlation", r, " in matrix", k,
                  " between rows", i, " and", j, ", residual group", g);
    else
      format_line("(5X,A,F12.8,A,I3,A,I3,A,I3)", "correlation", r, " in matrix", k, " between rows",
                  i, " and", j);
    out.count(1);
  };
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    near_pairs(
        r.n_rc, [&](std::int32_t i, std::int32_t j) { return r.cov_mat(i, j); },
        [&](std::int32_t i, std::int32_t j, double c) { correlation(k, 0, i, j, c); });
  }
  const modelinfo::RmatRecord& res = st.residual();
  // The residual is numbered after the last random effect in the listing.
  const std::int32_t R = mi.NRANDOM + 1;
  for (std::int32_t g = 1; g <= res.grp_nlev; ++g)
    near_pairs(
        res.n_rc, [&](std::int32_t i, std::int32_t j) { return res.hetgr_cov_mat(g, i, j); },
        [&](std::int32_t i, std::int32_t j, double c) {
          // With a single residual group the code is replaced by 0, so that no group is printed.
          correlation(R, res.grp_nlev > 1 ? res.hetgr_code(g) : 0, i, j, c);
        });
  // A matrix of three or more rows can be singular with no correlation
  // near +-1 (for two rows the correlation says the same).
  auto singular = [&](std::int32_t k, std::int32_t g, std::int32_t n,
                      const std::function<double(std::int32_t, std::int32_t)>& m) {
    double smallest = 0.0, largest = 0.0;
    if (n < 3 || !correlation_eigenvalues(n, m, smallest, largest)) return;
    // A negative smallest eigenvalue passes as well, so an indefinite matrix is listed.
    if (!(smallest < kSmallEigenvalue * largest)) return;
    head();
    if (g > 0)
      format_line("(5X,A,ES11.3,A,I3,A,ES11.3,A,I10)", "smallest eigenvalue", smallest,
                  " of the correlation form of matrix", k, ", its largest", largest,
                  ", residual group", g);
    else
      format_line("(5X,A,ES11.3,A,I3,A,ES11.3)", "smallest eigenvalue", smallest,
                  " of the correlation form of matrix", k, ", its largest", largest);
    out.count(1);
  };
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    singular(k, 0, r.n_rc, [&](std::int32_t i, std::int32_t j) { return r.cov_mat(i, j); });
  }
  for (std::int32_t g = 1; g <= res.grp_nlev; ++g)
    singular(R, res.grp_nlev > 1 ? res.hetgr_code(g) : 0, res.n_rc,
             [&](std::int32_t i, std::int32_t j) { return res.hetgr_cov_mat(g, i, j); });
  // A variance that is a small part of the largest variance of its trait
  // (in the same units: a random regression's times its covariable's
  // variance), locked or not.
  const WorkArrays& w = st.w;
  // Takes only diagonal positions, where row and column in THETA_RIJ agree. Scaled variances of 50
  // and 0.2 for one trait give 50; a trait without a positive variance gives 0.
  auto largest_of_trait = [&](std::int32_t t) {
    double v = 0.0;
    for (std::int32_t p = 1; p <= st.ncv_parm; ++p)
      if (w.THETA_RIJ(2, p) == w.THETA_RIJ(3, p) && w.THETA_TRAIT(1, p) == t)
        v = std::max(v, w.THETA(p) * position_units(st, p, 2));
    return v;
  };
  for (std::int32_t p = 1; p <= st.ncv_parm; ++p) {
    const std::int32_t k = w.THETA_RIJ(1, p), i = w.THETA_RIJ(2, p), t = w.THETA_TRAIT(1, p);
    // Skips covariances, parameters without a trait, and locked or restricted variances. Locked
    // ones still count towards the largest of the trait; they are listed by the loop further down.
    if (i != w.THETA_RIJ(3, p) || t <= 0 || w.L_VAR_LOCKED(p) || w.L_CV_RESTRICT(p)) continue;
    const double largest = largest_of_trait(t);
    if (!(w.THETA(p) * position_units(st, p, 2) < kSmallEigenvalue * largest)) continue;
    head();
    format_line("(5X,A,I3,A,I3,A,ES11.3,A,ES11.3,A,I3)", "variance", i, " in matrix", k, ":",
                w.THETA(p), ", the largest of its trait", largest, ", trait", t);
    out.count(1);
  }
  // Runs to R to take in the residual record as well. A locked variance is enough by itself to
  // bring out the heading, the closing advice and a return value of 1.
  for (std::int32_t k = 1; k <= R; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    for (std::int32_t i = 1; i <= r.l_var_locked.size(); ++i) {
      if (!r.l_var_locked(i)) continue;
      head();
      format_line("(5X,A,I3,A,I3,A,G18.10)", "variance", i, " in matrix", k, " set to",
                  r.cov_mat(i, i));
      out.count(1);
    }
  }
  if (!any) return 0;
  free_line("The REML optimum may lie on the boundary of the parameter space (a correlation");
  free_line("of +-1 or a variance of 0), where a (co)variance matrix is singular: the AI-REML");
  free_line("methods may find no acceptable update near it; the EM methods (imet = x2, x3)");
  free_line("approach it.");
  free_line(" ");
  out.count(5);
  return 1;
}

}  // namespace zav::reml
