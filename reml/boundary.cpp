#include "reml/boundary.h"

#include <cmath>
#include <functional>

namespace zav::reml {

namespace {

// Calls `near` for every pair (i, j), j < i, of the matrix whose
// correlation lies within kNearOne of +-1.
void near_pairs(std::int32_t n, const std::function<double(std::int32_t, std::int32_t)>& m,
                const std::function<void(std::int32_t, std::int32_t, double)>& near) {
  for (std::int32_t i = 2; i <= n; ++i)
    for (std::int32_t j = 1; j < i; ++j) {
      const double v = m(i, i) * m(j, j);
      if (!(v > 0.0)) continue;
      const double r = m(i, j) / std::sqrt(v);
      if (std::fabs(r) >= 1.0 - kNearOne) near(i, j, r);
    }
}

}  // namespace

std::int32_t BOUNDARY_NOTE(ZavaiState& st) {
  modelinfo::ModelInfo& mi = st.mi;
  Listing& out = st.out;
  bool any = false;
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
  const std::int32_t R = mi.NRANDOM + 1;
  for (std::int32_t g = 1; g <= res.grp_nlev; ++g)
    near_pairs(
        res.n_rc, [&](std::int32_t i, std::int32_t j) { return res.hetgr_cov_mat(g, i, j); },
        [&](std::int32_t i, std::int32_t j, double c) {
          correlation(R, res.grp_nlev > 1 ? res.hetgr_code(g) : 0, i, j, c);
        });
  for (std::int32_t k = 1; k <= R; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    for (std::int32_t i = 1; i <= r.l_var_locked.size(); ++i) {
      if (!r.l_var_locked(i)) continue;
      head();
      format_line("(5X,A,I3,A,I3,A,G18.10)", "variance", i, " in matrix", k, " set to", 1e-10);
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
