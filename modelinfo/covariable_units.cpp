/*
 * Links a trait's distinct covariables to positions in reg_inp, finds the regression behind a
 * matrix row, and scales by a covariable's spread. In reg_inp, covariable j takes n_times(j)
 * consecutive places, and both lookups walk these blocks.
 */
#include "modelinfo/covariable_units.h"

#include <algorithm>
#include <cmath>

namespace zav::modelinfo {

std::int32_t covariable_column(const ModelRecord& m, std::int32_t j) {
  std::int32_t p = 1;
  // With n_times 2, 1, 3, covariable 3 starts at position 1 + 2 + 1 = 4.
  for (std::int32_t q = 1; q < j; ++q) p += m.n_times(q);
  return m.reg_inp(p);
}

std::int32_t distinct_covariable(const ModelRecord& m, std::int32_t column) {
  std::int32_t p = 1;
  for (std::int32_t j = 1; j <= std::min<std::int64_t>(m.n_dif_reg, m.n_times.size()); ++j) {
    if (p > m.reg_inp.size()) return 0;
    if (m.reg_inp(p) == column) return j;
    p += m.n_times(j);
  }
  return 0;
}

std::int32_t regression_contribution(const RmatRecord& r, std::int32_t i) {
  if (r.l_reduce || r.type == "SNP") return 0;
  const std::int64_t n = std::min<std::int64_t>({r.n_cont, r.cont_rc.size(), r.cont_rr_eff.size(),
                                                 r.cont_rr_inp.size(), r.cont_rr_rci.size()});
  for (std::int32_t h = 1; h <= n; ++h)
    if (r.cont_rc(h) == i && r.cont_rr_eff(h)) return h;
  return 0;
}

double CovariableSums::units() const {
  // The values 1, 2, 3 give (14 - 36/3) / 2 = 1. Two values of 5 give variance 0 and fall to the
  // mean square, 25.
  if (n >= 2.0) {
    const double variance = (ssq - sum * sum / n) / (n - 1.0);
    // The variance below the rounding of the sums is taken as zero.
    if (std::isfinite(variance) && variance > 1e-12 * ssq / n) return variance;
  }
  const double square = n > 0.0 ? ssq / n : 0.0;
  return square > 0.0 && std::isfinite(square) ? square : 1.0;
}

}  // namespace zav::modelinfo
