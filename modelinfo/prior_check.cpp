/*
 * Walks the random effects' matrices and then the residual's, passing each value to one lambda
 * that refuses the input at an infinity or a NaN. Only the lower triangle with the diagonal is
 * read, so a bad value above the diagonal goes unnoticed.
 */
#include "modelinfo/prior_check.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/listing/input_refusal.h"
#include "common/listing/listing.h"

namespace zav::modelinfo {

void check_prior_values(RunContext& run, const ModelInfo& mi) {
  auto element = [&](std::int32_t k, std::int32_t i, std::int32_t j, double v,
                     const std::string& group) {
    if (std::isfinite(v)) return;
    refuse_input(run, "A starting (co)variance in MODINF is not a finite number",
                 "matrix " + std::to_string(k) + group + ", element (" + std::to_string(i) + "," +
                     std::to_string(j) + "): " + value_text(v));
  };
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const RmatRecord& r = mi.RMAT(k);
    for (std::int32_t i = 1; i <= r.n_rc; ++i)
      for (std::int32_t j = 1; j <= i; ++j) element(k, i, j, r.cov_mat(i, j), "");
  }
  const std::int32_t R = mi.NRANDOM + 1;
  const RmatRecord& res = mi.RMAT(R);
  // The groups' matrices when the residual has groups 1..grp_nlev, else its
  // one matrix.
  const bool groups = res.hetgr_cov_mat.size() > 0 && res.grp_nlev >= 1;
  // Without group matrices the loop runs once and reads cov_mat; with them it starts at 1, leaving
  // out index 0 of hetgr_cov_mat.
  for (std::int32_t g = 1; g <= (groups ? res.grp_nlev : 1); ++g)
    for (std::int32_t i = 1; i <= res.n_rc; ++i)
      for (std::int32_t j = 1; j <= i; ++j) {
        // The size test must come first, since indexing an unallocated l_rcov_zero would be
        // invalid.
        if (res.l_rcov_zero.size() > 0 && res.l_rcov_zero(i, j)) continue;
        const double v = groups ? res.hetgr_cov_mat(g, i, j) : res.cov_mat(i, j);
        element(R, i, j, v, res.grp_nlev > 1 ? " (residual group " + std::to_string(g) + ")" : "");
      }
}

}  // namespace zav::modelinfo
