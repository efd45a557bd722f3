#include <cmath>

#include "common/memory/checked_alloc.h"
#include "mme/code_table.h"
#include "mme/equation_traits.h"
#include "mme/pev_sign.h"
#include "mme/residuals.h"
#include "modelinfo/phantom_groups.h"

namespace zav::mme {

void ZAV_DF(PostContext& cx, std::span<const double> diagonal) {
  SetupContext& s = cx.setup;
  const SetupTables& tab = s.tab;
  const std::int32_t nfix = s.store.NFIXEQ;
  // The trait of every fixed-part equation; 0 where no trait is known
  // (equations of other regression types), which then count for no trait.
  const Array1<std::int32_t> ITRSOL = equation_traits(s, nfix, true, "ZAV_DF");
  Array1<std::int32_t>& df = s.store.fixe_df;
  if (df.size() != tab.NTRAIT) df.assign(tab.NTRAIT, 0);
  df.fill(0);
  // An independent equation has a positive inverse diagonal, a dependent one
  // 0: the PEV is judged times the equation's own diagonal, or where that
  // is not known in the units of its trait's residual variance.
  const modelinfo::RmatRecord& res = s.RMAT(tab.NRANDOM + 1);
  auto residual = [&](std::int32_t t) {
    const double v = t <= res.n_rc ? std::fabs(res.cov_mat(t, t)) : 0.0;
    return v > 0.0 && std::isfinite(v) ? v : 1.0;
  };
  auto positive = [&](std::int32_t e) {
    const auto k = static_cast<std::size_t>(e);
    const double d = k <= diagonal.size() ? diagonal[k - 1] : 0.0;
    if (d > 0.0 && std::isfinite(d)) return pev_sign(s.store.PEV(e), d) > 0;
    return s.store.PEV(e) > kPevRounding * residual(ITRSOL(e));
  };
  for (std::int32_t e = 1; e <= nfix; ++e)
    if (ITRSOL(e) >= 1 && positive(e)) df(ITRSOL(e)) += 1;
  for (std::int32_t k = 1; k <= tab.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = s.RMAT(k);
    if (!modelinfo::fixed_phantom_groups(r)) continue;
    for (std::int32_t c = 1; c <= r.n_cont; ++c) {
      const std::int32_t t = r.cont_t_no(c);
      if (t >= 1 && t <= tab.NTRAIT) df(t) += 1;
    }
  }
}

}  // namespace zav::mme
