/*
 * Divides or multiplies the matrices in place by factors looked up per trait, in two passes over
 * the rows. The first pass only tests the factors and the second changes the elements, so a
 * rejected call leaves every matrix as it was. Both passes find the trait through the same
 * function, so the factors tested are the ones applied.
 */
#include "modelinfo/scale_theta.h"

#include <algorithm>
#include <cmath>

#include "common/listing/listing.h"

namespace zav::modelinfo {

std::int32_t scale_trait(const RmatRecord& r, bool residual, std::int32_t i) {
  if (residual) return i <= r.t_no.size() ? r.t_no(i) : i;
  return r.l_reduce || i > r.cont_t_no.size() ? 0 : r.cont_t_no(i);
}

void SCALE_THETA(RunContext& run, RmatArray& RMAT, std::int32_t NRANDOM, const Array1<double>& SPRE,
                 std::int32_t code, std::int32_t& status) {
  status = 0;
  if (code != 1 && code != 2) {
    Listing(run).list(" Undefined scaling of (co)variance", " parameters attempted");
    status = 1;
    return;
  }
  // Trait 0, or a trait beyond the end of SPRE, gets factor 1 and adds no scaling of its own.
  auto factor = [&](std::int32_t t) { return t >= 1 && t <= SPRE.size() ? SPRE(t) : 1.0; };
  // Every factor that will be used must be usable before anything changes.
  for (std::int32_t k = 1; k <= NRANDOM + 1; ++k)
    for (std::int32_t i = 1; i <= RMAT(k).n_rc; ++i) {
      const double f = factor(scale_trait(RMAT(k), k == NRANDOM + 1, i));
      // The comparison is negated so that a NaN factor is refused too.
      if (!(f > 0.0) || !std::isfinite(f)) {
        Listing(run).list(" Scaling needs a positive residual standard deviation; row", i,
                          " of matrix", k);
        status = 2;
        return;
      }
    }
  // Factors 2 and 5 turn 30 into 3 under code 1, and 3 back into 30 under code 2.
  auto scaled = [&](double v, double fi, double fj) {
    return code == 1 ? v / (fi * fj) : v * fi * fj;
  };
  for (std::int32_t k = 1; k <= NRANDOM + 1; ++k) {
    RmatRecord& r = RMAT(k);
    const bool residual = k == NRANDOM + 1;
    for (std::int32_t i = 1; i <= r.n_rc; ++i) {
      const double fi = factor(scale_trait(r, residual, i));
      for (std::int32_t j = 1; j <= r.n_rc; ++j) {
        const double fj = factor(scale_trait(r, residual, j));
        r.cov_mat(i, j) = scaled(r.cov_mat(i, j), fi, fj);
        if (!residual) continue;
        const auto& H = r.hetgr_cov_mat;
        if (i > H.extent(1) || j > H.extent(2)) continue;
        const std::int64_t last = std::min<std::int64_t>(r.grp_nlev, H.lo(0) + H.extent(0) - 1);
        for (std::int64_t g = H.lo(0); g <= last; ++g)
          r.hetgr_cov_mat(g, i, j) = scaled(r.hetgr_cov_mat(g, i, j), fi, fj);
      }
    }
  }
}

}  // namespace zav::modelinfo
