/*
 * Lists the equations to be fixed at zero from the model tables, then overwrites them in an
 * assembled system. The build step must come before the impose step, which does nothing while
 * NREST is 0. EqRestrictions carries the list between the two calls. Effect and equation numbers
 * are range-checked while building, because the impose step uses the listed numbers directly as
 * indices.
 */
#include "modelinfo/eq_restrictions.h"

#include <string>
#include <vector>

#include "common/process/stop.h"
#include "modelinfo/alloc_report.h"
#include "modelinfo/phantom_groups.h"

namespace zav::modelinfo {

namespace {

// An effect or equation number of the file outside its table.
void check_range(RunContext& run, std::int64_t value, std::int64_t hi, const std::string& where,
                 std::string_view what) {
  if (value >= 1 && value <= hi) return;
  fatal_stop(run, "Model information file MODINF, " + where + ":",
             std::string(what) + " " + std::to_string(value) + " is not between 1 and " +
                 std::to_string(hi),
             "");
}

// The level of a method-6 structure whose equations are restricted: the
// lowest level among its phantom parent groups. Groups of the pedigree file
// sort first, but the extra group of the unknown parents sorts by its value
// 0, after animals with records and no pedigree line; level 1 is then an
// animal. Without a group list the first level is taken.
std::int64_t first_group_level(RunContext& run, const ModelInfo& mi, std::int32_t k) {
  const RmatRecord& r = mi.RMAT(k);
  std::int64_t level = 0;
  for (std::int64_t i = 1; i <= r.phg_list.rows(); ++i) {
    const std::int64_t g = r.phg_list(i, 2);
    check_range(run, g, mi.NRALEV(k), "phantom parent groups of random effect " + std::to_string(k),
                "level");
    // Zero means no group seen yet, which cannot clash with a real level since the check above
    // admits only 1 and up.
    if (level == 0 || g < level) level = g;
  }
  return level == 0 ? 1 : level;
}

// Collects the equation numbers in the order found. The NBEG tables hold the number just before a
// block, so adding the block's length gives its last equation.
std::vector<std::int32_t> restricted_equations(RunContext& run, const ModelInfo& mi) {
  std::vector<std::int32_t> list;
  const std::int64_t n_ef_cols = mi.NLEV.cols();

  // a. nested regressions on the covariable of the last overall regression
  std::int32_t c = 0;
  for (std::int32_t t = 1; t <= mi.NTRAIT; ++t) {
    const ModelRecord& m = mi.MODEL(t);
    const std::string where = "trait " + std::to_string(t);
    if (m.n_reg > 0) check_range(run, m.n_reg, mi.NBEGREG.cols(), where, "number of regressions");
    for (std::int32_t j = 1; j <= m.n_reg; ++j) {
      if (m.reg_type(j) == 0) {
        c = m.reg_rci(j);
      } else if (m.reg_type(j) == 1 && m.reg_rci(j) == c) {
        check_range(run, m.reg_n_ef_no(j), n_ef_cols, where + ", regression " + std::to_string(j),
                    "nesting effect");
        // With NBEGREG 10 and 4 levels in the nesting effect, the block is 11 to 14 and equation
        // 14 is listed.
        list.push_back(mi.NBEGREG(t, j) + mi.NLEV(t, m.reg_n_ef_no(j)));
      }
    }
  }
  // b. fixed class effects after the first with levels and an intercept
  for (std::int32_t t = 1; t <= mi.NTRAIT; ++t) {
    const ModelRecord& m = mi.MODEL(t);
    if (m.n_fixed > 0) {
      const std::string where = "trait " + std::to_string(t);
      check_range(run, m.n_fixed, n_ef_cols, where, "number of fixed effects");
      check_range(run, m.n_fixed, m.intercept.size(), where, "number of fixed effects");
    }
    std::int32_t counted = 0;
    for (std::int32_t e = 1; e <= m.n_fixed; ++e) {
      // Effects without levels or without an intercept are passed over before counting, so they do
      // not use up the one effect that may keep all its levels.
      if (mi.NLEV(t, e) <= 0 || !m.intercept(e)) continue;
      ++counted;
      // Without absorbed effects, three counted effects of 5, 3 and 2 levels lose the last level
      // of the second and third; with absorbed effects, the first loses its last level too.
      if (counted >= 2 || m.n_absorb > 0) list.push_back(mi.NBEGF(t, e) + mi.NLEV(t, e));
    }
  }
  // c. fixed phantom parent groups, unless they get equations of their own
  if (mi.IMETHOD < 20 || mi.IMETHOD > 22) {
    for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
      const RmatRecord& r = mi.RMAT(k);
      if (fixed_phantom_groups(r)) {
        const std::int64_t level = first_group_level(run, mi, k);
        // Each level holds n_rc consecutive equations: with NBEGRA 100, level 3 and n_rc 2,
        // equations 105 and 106 are listed.
        for (std::int32_t i = 1; i <= r.n_rc; ++i)
          list.push_back(static_cast<std::int32_t>(mi.NBEGRA(k) + (level - 1) * r.n_rc + i));
      }
    }
  }
  return list;
}

void build(RunContext& run, const ModelInfo& mi, const EquationCounts& eq, EqRestrictions& rest) {
  // An empty list leaves built false, so a later call goes through the model again.
  if (rest.built) return;
  rest.NREST = 0;
  const std::vector<std::int32_t> list = restricted_equations(run, mi);
  rest.NREST = static_cast<std::int32_t>(list.size());
  if (rest.NREST < 1) return;
  // The whole list is checked against the order of the system before it is stored.
  for (std::int32_t g : list) check_range(run, g, eq.neq, "restricted equations", "equation");
  alloc_or_report(run, "EQ_RESTRICT", "I_EQ_REST", rest.NREST,
                  [&] { rest.I_EQ_REST.assign(rest.NREST); });
  for (std::int32_t i = 1; i <= rest.NREST; ++i)
    rest.I_EQ_REST(i) = list[static_cast<std::size_t>(i - 1)];
  rest.built = true;
}

void impose_sparse(const EqRestrictions& rest, std::int32_t neq, const MmeForRestrictions& mme) {
  // One flag per equation, with element 0 unused, so that the restricted test on a row or column
  // needs no search of the list.
  std::vector<char> restricted(static_cast<std::size_t>(neq) + 1, 0);
  for (std::int32_t i = 1; i <= rest.NREST; ++i)
    restricted[static_cast<std::size_t>(rest.I_EQ_REST(i))] = 1;
  const auto rows = static_cast<std::int64_t>(mme.IA.size()) - 1;
  for (std::int64_t i = 1; i <= rows && i <= neq; ++i) {
    // The stored entries of row i are IA(i) to IA(i+1) - 1, 1-based. A restricted row needs its
    // diagonal among them, since the 1 and the zero right-hand side are set there.
    for (std::int64_t p = mme.IA[i - 1]; p < mme.IA[i]; ++p) {
      const std::int64_t f = mme.JA[p - 1];
      if (restricted[i]) {
        if (f == i) {
          mme.A[p - 1] = 1.0;
          mme.rhs[i - 1] = 0.0;
        } else {
          mme.A[p - 1] = 0.0;
        }
      } else if (f >= 1 && f <= neq && restricted[f]) {
        mme.A[p - 1] = 0.0;
      }
    }
  }
}

void impose_dense(RunContext& run, const EqRestrictions& rest, std::int32_t neq,
                  const MmeForRestrictions& mme) {
  const auto n = static_cast<std::size_t>(neq);
  // The sizes are tested before anything is written, so the loops below can index the spans
  // without further checks.
  if (mme.zhz_f.size() < n * n || mme.rhs.size() < n || mme.l_eq_rest.size() < n) {
    fatal_stop(run,
               "SET_EQ_RESTRICTIONS: the dense equations hold fewer than " + std::to_string(neq),
               "equations", "");
  }
  // Clearing all flags first keeps marks from an earlier call from remaining.
  for (auto& flag : mme.l_eq_rest) flag = 0;
  for (std::int32_t r = 1; r <= rest.NREST; ++r) {
    const std::size_t f = static_cast<std::size_t>(rest.I_EQ_REST(r)) - 1;
    // Clears column and row in one pass: for neq 3 and f = 1 (0-based), elements 3, 4, 5 and 1, 4,
    // 7.
    for (std::size_t i = 0; i < n; ++i) {
      mme.zhz_f[f * n + i] = 0.0;  // column f
      mme.zhz_f[i * n + f] = 0.0;  // row f
    }
    // Must follow the loop, which also zeroes the diagonal element when i equals f.
    mme.zhz_f[f * n + f] = 1.0;
    mme.rhs[f] = 0.0;
    mme.l_eq_rest[f] = 1;
  }
}

}  // namespace

void SET_EQ_RESTRICTIONS(RunContext& run, const ModelInfo& mi, const EquationCounts& eq,
                         EqRestrictions& rest, RestrictionStep step,
                         const MmeForRestrictions& mme) {
  switch (step) {
    case RestrictionStep::build:
      build(run, mi, eq, rest);
      return;
    case RestrictionStep::impose:
      if (rest.NREST <= 0) return;
      // Method 100 is tested apart because it uses the sparse form despite its high number.
      if (mi.IMETHOD < 30 || mi.IMETHOD == 100) {
        impose_sparse(rest, eq.neq, mme);
      } else {
        impose_dense(run, rest, eq.neq, mme);
      }
      return;
  }
}

void SET_EQ_RESTRICTIONS(RunContext& run, const ModelInfo& mi, const EquationCounts& eq,
                         EqRestrictions& rest, std::int32_t icode, std::int32_t& ierr,
                         const MmeForRestrictions& mme) {
  ierr = 0;
  // Only the two codes that RestrictionStep defines are cast; others return with ierr 0 and
  // nothing touched.
  if (icode == 1 || icode == 2)
    SET_EQ_RESTRICTIONS(run, mi, eq, rest, static_cast<RestrictionStep>(icode), mme);
}

}  // namespace zav::modelinfo
