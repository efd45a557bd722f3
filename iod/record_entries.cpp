/*
 * Turns the model information into a flat list of terms, the DesignPlan, and uses it to expand a
 * record into its nonzero design entries and its weighted inverse residual matrix.
 * make_design_plan runs first and checks columns; check_equation_ranges and check_record then
 * check equations and levels, because build_entries itself tests no upper bounds. Columns, levels
 * and equations count from 1, hence the - 1 at each array access. The third last integer column of
 * a record is its pattern of observed traits, the second last its residual pattern number.
 */
#include "iod/record_entries.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/process/stop.h"
#include "iod/listing.h"

namespace zav::iod {

namespace {

[[noreturn]] void bad_number(const std::string& what, std::int64_t value, std::int64_t lo,
                             std::int64_t hi, std::int64_t recno) {
  free_line("ERROR - " + what + " out of range in RCDATA_I, record " + std::to_string(recno));
  free_line("        value " + std::to_string(value) + ", range " + std::to_string(lo) + " .. " +
            std::to_string(hi));
  free_line("Program terminates");
  stop_run(16);
}

[[noreturn]] void bad_column(const std::string& what, std::int32_t col, std::int32_t n) {
  free_line("ERROR - model information: " + what + " column " + std::to_string(col) +
            " outside the recoded record (1 .. " + std::to_string(n) + ")");
  free_line("Program terminates");
  stop_run(16);
}

// A column of 0 fails as well, so callers with an optional column test for 0 first.
void check_col(const std::string& what, std::int32_t col, std::int32_t n) {
  if (col < 1 || col > n) bad_column(what, col, n);
}

}  // namespace

DesignPlan make_design_plan(const modelinfo::ModelInfo& mi) {
  DesignPlan p;
  p.NI = mi.NI_RC;
  p.NR = mi.NR_RC;
  p.NT = mi.NTRAIT;
  p.NRAND = mi.NRANDOM;
  // Records are addressed from their end, down to I[NI - 3], which needs three integer columns.
  if (p.NI < 3) bad_column("record number", p.NI, p.NI);
  for (std::int32_t t = 1; t <= p.NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    check_col("trait", m.trait_rci, p.NR);
    p.trait_rci.push_back(m.trait_rci);
    if (m.wgt_rci != 0) check_col("weight", m.wgt_rci, p.NR);
    p.wgt_rci.push_back(m.wgt_rci);
    p.weighted = p.weighted || m.wgt_rci != 0;
    for (std::int32_t k = 1; k <= m.n_reg; ++k) {
      // Only types 0 (one equation) and 1 (one equation per nesting class) become terms; others
      // are passed over.
      if (m.reg_type(k) != 0 && m.reg_type(k) != 1) continue;
      check_col("covariable", m.reg_rci(k), p.NR);
      DesignPlan::Reg r{t, m.reg_rci(k), m.reg_type(k), 0, mi.NBEGREG(t, k), 1};
      if (r.type == 1) {
        check_col("nesting class", m.reg_n_rci(k), p.NI);
        r.n_rci = m.reg_n_rci(k);
        const std::int32_t e = m.reg_n_ef_no(k);
        // The class count is that of the fixed effect the covariable is nested in. If that
        // effect's number is out of range, nlev is 0 and check_record accepts only class 0 for an
        // observed trait, which adds no entry.
        r.nlev = e >= 1 && e <= m.n_fixed ? mi.NLEV(t, e) : 0;
        if (e >= 1 && e <= m.ef_coeff.size()) r.ef_coeff = m.ef_coeff(e);
      }
      p.regs.push_back(r);
    }
  }
  for (std::int32_t t = 1; t <= p.NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    for (std::int32_t j = 1; j <= m.n_fixed; ++j) {
      // An effect without intercept gets no equations of its own here; its level column can still
      // serve a nested covariable.
      if (!m.intercept(j)) continue;
      check_col("fixed effect", m.f_ef_rci(j), p.NI);
      p.fixes.push_back({t, m.f_ef_rci(j), mi.NBEGF(t, j), mi.NLEV(t, j), m.f_ef_coeff(j)});
    }
  }
  for (std::int32_t k = 1; k <= mi.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = mi.RMAT(k);
    const bool snp = r.type == "SNP";
    for (std::int32_t c = 1; c <= r.n_cont; ++c) {
      DesignPlan::Ran a{};
      a.trait = r.cont_t_no(c);
      if (a.trait < 1 || a.trait > p.NT)
        bad_column("trait of a random contribution", a.trait, p.NT);
      a.factor = k;
      a.snp = snp;
      a.n_rc = r.n_rc;
      a.nbeg = mi.NBEGRA(k);
      a.nlev = mi.NRALEV(k);
      a.pos = r.cont_rc(c);
      if (snp) {
        // A SNP term has the same equation in every record, so its offset is complete here: n_rc =
        // 2, cont_rc1 = 3 and cont_rc = 1 give 5. For other factors base_rc is only the place
        // within a level, and build_entries adds the level's part.
        a.base_rc = (r.cont_rc1(c) - 1) * r.n_rc + r.cont_rc(c);
      } else {
        check_col("random effect", r.cont_eff_rci(c), p.NI);
        a.rci = r.cont_eff_rci(c);
        a.base_rc = r.cont_rc(c) + r.cont_rc1(c) - 1;
      }
      a.coeff = r.cont_coeff(c);
      a.rr = static_cast<bool>(r.cont_rr_eff(c));
      if (a.rr) {
        check_col("random regression", r.cont_rr_rci(c), p.NR);
        a.rr_rci = r.cont_rr_rci(c);
      }
      p.rans.push_back(a);
    }
  }
  for (std::int32_t t = 1; t <= p.NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    if (m.n_absorb <= 0) continue;
    p.gs_traits.push_back(t);
    // n_absorb is both switch and column number. One column serves all absorbed traits, the
    // largest named.
    p.gs_col = std::max(p.gs_col, m.n_absorb);
  }
  p.NA = static_cast<std::int32_t>(p.gs_traits.size());
  if (p.NA > 0) {
    check_col("absorbed effect", p.gs_col, p.NI);
    // The absorbed equations follow all fixed and random ones, NA per group.
    p.gs_base = static_cast<std::int64_t>(mi.n_fixed_levels) + mi.NEQ_RANDOM;
    p.gs_levels = mi.NABGR.size() >= p.gs_col ? mi.NABGR(p.gs_col) : 0;
  }
  // Each term yields at most one entry per record, so this bounds what build_entries writes into
  // the arrays of Entries.
  p.maxent = static_cast<std::int32_t>(p.regs.size() + p.fixes.size() + p.rans.size() +
                                       p.gs_traits.size()) +
             2;

  const modelinfo::RmatRecord& res = mi.RMAT(mi.NRANDOM + 1);
  p.groups = res.type == "GROUP";
  if (p.groups) {
    check_col("residual group", res.grp_rci, p.NI);
    p.grp_rci = res.grp_rci;
  }
  const auto& h = res.hetgr_riif;
  p.G = static_cast<std::int32_t>(h.lo(0) + h.extent(0) - 1);
  p.P = static_cast<std::int32_t>(h.lo(1) + h.extent(1) - 1);
  // Sized from index 0 although the table may start higher; matrices below its lower bounds stay
  // zero.
  p.riif.assign(static_cast<std::size_t>(p.G + 1) * (p.P + 1) * p.NT * p.NT, 0.0);
  for (std::int32_t g = static_cast<std::int32_t>(h.lo(0)); g <= p.G; ++g)
    for (std::int32_t q = static_cast<std::int32_t>(h.lo(1)); q <= p.P; ++q) {
      double* R = const_cast<double*>(p.riif_of(g, q));
      for (std::int32_t j = 1; j <= p.NT; ++j)
        for (std::int32_t i = 1; i <= p.NT; ++i) R[(j - 1) * p.NT + (i - 1)] = h(g, q, i, j);
    }
  return p;
}

// Fills e with regressions, then fixed effects, random effects and absorbed effects. nreg and nfix
// are running ends: regressions lie in [0, nreg), fixed effects in [nreg, nfix), the rest in
// [nfix, n). With every_trait, terms of unobserved traits are included too, except the absorbed
// ones.
void build_entries(const DesignPlan& plan, const std::int32_t* I, const float* V, Entries& e,
                   bool every_trait) {
  const std::int32_t NT = plan.NT;
  const std::int32_t pat = I[plan.NI - 3];
  std::int32_t n = 0;
  std::int32_t slot = -1;  // the term being read
  auto add = [&](std::int32_t eq, std::int32_t t, std::int32_t k, std::int32_t pos, double z) {
    e.slot[n] = slot;
    e.eq[n] = eq;
    e.trait[n] = t;
    e.factor[n] = k;
    e.pos[n] = pos;
    e.coef[n] = z;
    ++n;
  };
  for (const DesignPlan::Reg& r : plan.regs) {
    // Advanced before any skip, so a term keeps the same slot number in every record, whichever of
    // its neighbours drop out.
    ++slot;
    if (!every_trait && !observed(pat, r.trait, NT)) continue;
    const float x = V[r.rci - 1];
    if (x == 0.0f) continue;
    if (r.type == 0) {
      add(r.nbeg + 1, r.trait, 0, 0, static_cast<double>(x));
    } else {
      const std::int32_t l = I[r.n_rci - 1];
      if (l > 0) add(r.nbeg + l, r.trait, 0, 0, static_cast<double>(x));
    }
  }
  e.nreg = n;
  for (const DesignPlan::Fix& f : plan.fixes) {
    ++slot;
    if (!every_trait && !observed(pat, f.trait, NT)) continue;
    const std::int32_t l = I[f.rci - 1];
    if (l > 0) add(f.nbeg + l, f.trait, 0, 0, 1.0);
  }
  e.nfix = n;
  for (const DesignPlan::Ran& r : plan.rans) {
    ++slot;
    if (!every_trait && !observed(pat, r.trait, NT)) continue;
    std::int32_t eq;
    if (r.snp) {
      eq = r.nbeg + r.base_rc;
    } else {
      const std::int32_t l = I[r.rci - 1];
      if (l <= 0) continue;  // below 0 only in a trait the record does not observe
      // Equations of one level are adjacent: with nbeg = 100, n_rc = 2 and base_rc = 2, level 3
      // gives 100 + 4 + 2 = 106.
      eq = r.nbeg + (l - 1) * r.n_rc + r.base_rc;
    }
    double z = r.coeff;
    if (r.rr) {
      const float x = V[r.rr_rci - 1];
      if (x == 0.0f) continue;
      z = static_cast<double>(x) * r.coeff;
    }
    add(eq, r.trait, r.factor, r.pos, z);
  }
  if (plan.NA > 0) {
    // Relies on BUFFER_MAN having replaced the effect's own key by the running group number. With
    // gs_base = 1000, NA = 2 and group 3, first is 1004 and the equations are 1005 and 1006.
    const std::int64_t first =
        plan.gs_base + static_cast<std::int64_t>(plan.NA) * (I[plan.gs_col - 1] - 1);
    for (std::int32_t u = 1; u <= plan.NA; ++u) {
      ++slot;
      const std::int32_t t = plan.gs_traits[static_cast<std::size_t>(u - 1)];
      if (observed(pat, t, NT))
        add(static_cast<std::int32_t>(first + u), t, plan.NRAND + 1, u, 1.0);
    }
  }
  e.n = n;
}

namespace {

// R := h (i, j) s(i) s(j), s(t) the root of trait t's weight (1 without a
// weight column); weight() gives the weights of the weighted traits in
// trait order.
template <class W>
void weighted_riif(const DesignPlan& plan, const double* h, W&& weight, double* R, double* s) {
  const std::int32_t NT = plan.NT;
  for (std::int32_t t = 0; t < NT; ++t) {
    s[t] = 1.0;
    // weight() must be called for weighted traits only and in rising order, as residual_inverse_of
    // steps a pointer at each call. The root is taken in single precision for both callers.
    // Weights 4 and 9 give s = 2 and 3, so an off-diagonal 0.5 becomes 3.
    if (plan.wgt_rci[static_cast<std::size_t>(t)] != 0)
      s[t] = static_cast<double>(std::sqrt(weight(t)));
  }
  for (std::int32_t j = 0; j < NT; ++j)
    for (std::int32_t i = 0; i < NT; ++i) R[j * NT + i] = h[j * NT + i] * s[i] * s[j];
}

}  // namespace

// Expects a record that went through BUFFER_MAN: check_record has bounded g and p, and weights of
// 0 or below are replaced, so the roots are real and positive. Without residual groups, group 1 is
// used.
void residual_inverse(const DesignPlan& plan, const std::int32_t* I, const float* V, double* R,
                      double* s) {
  const std::int32_t g = plan.groups ? I[plan.grp_rci - 1] : 1;
  const std::int32_t p = I[plan.NI - 2];
  weighted_riif(
      plan, plan.riif_of(g, p),
      [&](std::int32_t t) { return V[plan.wgt_rci[static_cast<std::size_t>(t)] - 1]; }, R, s);
}

// Gives the same matrix without the record: riif_no counts the NT x NT matrices of riif from 0,
// and weights holds the values of the weighted traits only, closely packed in trait order.
void residual_inverse_of(const DesignPlan& plan, std::int64_t riif_no, const float* weights,
                         double* R, double* s) {
  weighted_riif(
      plan, plan.riif.data() + riif_no * plan.NT * plan.NT,
      [&](std::int32_t) { return *weights++; }, R, s);
}

// Tests the first and last equation each term can reach, in 64 bits so that the sums cannot
// overflow. Together with the level tests of check_record this keeps the entries of observed
// traits within 1 .. neq.
void check_equation_ranges(const DesignPlan& plan, std::int64_t neq) {
  const auto check = [neq](const char* what, std::int64_t lo, std::int64_t hi) {
    if (lo >= 1 && hi <= neq) return;
    free_line(std::string("ERROR - model information: the equations of a ") + what + " (" +
              std::to_string(lo) + " .. " + std::to_string(hi) + ") lie outside 1 .. " +
              std::to_string(neq));
    free_line("Program terminates");
    stop_run(16);
  };
  for (const DesignPlan::Reg& r : plan.regs)
    check("covariable", std::int64_t{r.nbeg} + 1,
          std::int64_t{r.nbeg} + (r.type == 1 ? std::max(r.nlev, 1) : 1));
  for (const DesignPlan::Fix& f : plan.fixes)
    if (f.nlev > 0) check("fixed effect", std::int64_t{f.nbeg} + 1, std::int64_t{f.nbeg} + f.nlev);
  for (const DesignPlan::Ran& r : plan.rans) {
    const std::int64_t first = std::int64_t{r.nbeg} + r.base_rc;
    if (r.snp)
      check("random effect", first, first);
    else if (r.nlev > 0)
      check("random effect", first, first + std::int64_t{r.nlev - 1} * r.n_rc);
  }
  if (plan.NA > 0 && plan.gs_levels > 0)
    check("absorbed effect", plan.gs_base + 1,
          plan.gs_base + std::int64_t{plan.NA} * plan.gs_levels);
}

// Levels are checked for observed traits only; those of other traits may hold any value.
void check_record(const DesignPlan& plan, const std::int32_t* I, std::int64_t recno) {
  const std::int32_t NT = plan.NT;
  const std::int32_t pat = I[plan.NI - 3];
  // Three traits allow patterns 0 .. 7. From 31 traits on, 1 << NT would overflow 32 bits, and the
  // sign test is enough.
  if (pat < 0 || (NT < 31 && pat >= (1 << NT)))
    bad_number("missing-trait pattern", pat, 0, (1LL << NT) - 1, recno);
  const std::int32_t p = I[plan.NI - 2];
  if (p < 0 || p > plan.P) bad_number("residual pattern number", p, 0, plan.P, recno);
  const std::int32_t g = plan.groups ? I[plan.grp_rci - 1] : 1;
  if (g < 0 || g > plan.G) bad_number("residual group", g, 0, plan.G, recno);
  for (const DesignPlan::Reg& r : plan.regs)
    if (r.type == 1 && observed(pat, r.trait, NT)) {
      const std::int32_t l = I[r.n_rci - 1];
      if (l < 0 || l > r.nlev) bad_number("nesting class", l, 0, r.nlev, recno);
    }
  for (const DesignPlan::Fix& f : plan.fixes)
    if (observed(pat, f.trait, NT)) {
      const std::int32_t l = I[f.rci - 1];
      if (l > f.nlev) bad_number("fixed-effect level", l, 0, f.nlev, recno);
    }
  for (const DesignPlan::Ran& r : plan.rans)
    if (!r.snp && observed(pat, r.trait, NT)) {
      const std::int32_t l = I[r.rci - 1];
      if (l < 0 || l > r.nlev) bad_number("random-effect level", l, 0, r.nlev, recno);
    }
}

}  // namespace zav::iod
