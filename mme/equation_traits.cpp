/*
 * Builds the trait number of each equation in three passes: regressions, fixed class effects by
 * way of the code table, and random effects by counting equations on from NFIXEQ. Numbers outside
 * 1..neq are dropped by set_trait, and with neq equal to NFIXEQ the last pass does not start.
 */
#include "mme/equation_traits.h"

#include <vector>

#include "common/memory/checked_alloc.h"
#include "mme/code_table.h"

namespace zav::mme {

Array1<std::int32_t> equation_traits(SetupContext& s, std::int32_t neq, bool intercept_only,
                                     std::string_view routine) {
  const SetupTables& tab = s.tab;
  Array1<std::int32_t> ITRSOL;
  checked_alloc(s.run, routine, "ITRSOL", ITRSOL, neq, 0);
  const auto set_trait = [&](std::int64_t e, std::int32_t t) {
    if (e >= 1 && e <= neq) ITRSOL(e) = t;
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
        // Every record is read, also for effects that intercept_only leaves out, because the table
        // is sequential and the next effect's records follow. The equation comes from the level in
        // the record, not from the loop counter.
        const fio::IoStatus st = ct.read(CodeList::levels, rec);
        if (!st.ok()) code_table_read_stop(st);
        ct.check_level(rec, tab.NLEV(i, j));
        if (!intercept_only || m.intercept(j)) set_trait(tab.NBEGF(i, j) + rec.level, i);
      }
  }
  ct.rewind();

  std::int64_t p = static_cast<std::int64_t>(s.store.NFIXEQ) + 1;
  for (std::int32_t e = 1; e <= tab.NRANDOM && p <= neq; ++e) {
    const modelinfo::RmatRecord& r = s.RMAT(e);
    const std::int64_t levels = tab.NRALEV(e);
    if (r.n_rc != r.n_cont) {
      // The effect's equations stay at trait 0, but p must still pass them or the later effects
      // would be assigned to the wrong equations.
      p += levels * r.n_rc;
      continue;
    }
    // The trait of each component within a level: trait 1 with n_rr = 2 and trait 2 with n_rr = 0
    // give 1, 1, 1, 2. Components beyond this list get 0.
    std::vector<std::int32_t> tv;
    for (std::int32_t j = 1; j <= r.n_traits; ++j) {
      const std::int32_t extra = j <= r.n_rr.size() ? r.n_rr(j) : 0;
      tv.insert(tv.end(), static_cast<std::size_t>(extra) + 1, r.trait_no(j));
    }
    for (std::int64_t l = 1; l <= levels; ++l)
      for (std::int32_t c = 0; c < r.n_rc; ++c, ++p)
        set_trait(p, static_cast<std::size_t>(c) < tv.size() ? tv[static_cast<std::size_t>(c)] : 0);
  }
  return ITRSOL;
}

}  // namespace zav::mme
