#include "common/checked_alloc.h"
#include "mme/code_table.h"
#include "mme/residuals.h"

namespace zav::mme {

void ZAV_DF(PostContext& cx) {
  SetupContext& s = cx.setup;
  const SetupTables& tab = s.tab;
  const std::int32_t nfix = s.store.NFIXEQ;
  // The trait of every fixed-part equation; 0 where no trait is known
  // (equations of other regression types), which then count for no trait.
  Array1<std::int32_t> ITRSOL;
  checked_alloc(s.run, "ZAV_DF", "ITRSOL", ITRSOL, nfix, 0);
  const auto set_trait = [&](std::int64_t e, std::int32_t t) {
    if (e >= 1 && e <= nfix) ITRSOL(e) = t;
  };
  CodeTableReader ct;
  if (tab.NCOVAR > 0) {
    for (std::int32_t i = 1; i <= tab.NTRAIT; ++i) {
      const modelinfo::ModelRecord& m = s.MODEL(i);
      for (std::int32_t j = 1; j <= m.n_reg; ++j) {
        if (m.reg_type(j) == 0) {
          set_trait(tab.NBEGREG(i, j) + 1, i);
        } else if (m.reg_type(j) == 1) {
          const std::int32_t n = m.reg_n_ef_no(j);
          const std::int32_t levels = n >= 1 && n <= m.n_fixed ? tab.NLEV(i, n) : 0;
          for (std::int32_t l = 1; l <= levels; ++l) set_trait(tab.NBEGREG(i, j) + l, i);
        }
      }
    }
  }
  for (std::int32_t i = 1; i <= tab.NTRAIT; ++i) {
    const modelinfo::ModelRecord& m = s.MODEL(i);
    for (std::int32_t j = 1; j <= m.n_fixed; ++j)
      for (std::int32_t l = 1; l <= tab.NLEV(i, j); ++l) {
        CodeRecord rec;
        const fio::IoStatus st = ct.read(CodeList::levels, rec);
        if (!st.ok()) code_table_read_stop(st);
        ct.check_level(rec, tab.NLEV(i, j));
        if (m.intercept(j)) set_trait(tab.NBEGF(i, j) + rec.level, i);
      }
  }
  ct.rewind();
  Array1<std::int32_t>& df = s.store.fixe_df;
  if (df.size() != tab.NTRAIT) df.assign(tab.NTRAIT, 0);
  df.fill(0);
  for (std::int32_t e = 1; e <= nfix; ++e)
    if (s.store.PEV(e) > 1e-18 && ITRSOL(e) >= 1) df(ITRSOL(e)) += 1;
  for (std::int32_t k = 1; k <= tab.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = s.RMAT(k);
    if (!(r.type == "PED") || r.method != 6 || r.l_random_phg) continue;
    for (std::int32_t c = 1; c <= r.n_cont; ++c) {
      const std::int32_t t = r.cont_t_no(c);
      if (t >= 1 && t <= tab.NTRAIT) df(t) += 1;
    }
  }
}

}  // namespace zav::mme
