// Option lines and set-up of class-effect solutions used as covariates.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/fio/format.h"
#include "common/fio/list_input.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "gibbs/class_covariates.h"
#include "gibbs/qorn_listing.h"

namespace zav::gibbs {

namespace {

[[noreturn]] void option_error(const std::string& line, const fio::IoStatus& s) {
  free_line("ERROR  - reading input line for qorn from the directive file");
  free_line(line);
  free_line("iostat = ", s.code, " " + s.message);
  qorn_stop(16);
}

// The label right-aligned in columns 1-60, the first value in 61-68 and every
// further value on a line of its own in columns 61-68.
void values_line(std::string_view label, const std::vector<std::int32_t>& values) {
  if (values.empty()) {
    label_line(label);
    return;
  }
  count60(label, values[0]);
  for (std::size_t i = 1; i < values.size(); ++i)
    (void)fio::write_line(fio::kStdout, std::string(60, ' ') + i_field(values[i], 8));
}

void value_line(std::string_view label, std::int32_t v) {
  values_line(label, {v});
}

std::vector<std::int32_t> to_vector(const Array1<std::int32_t>& a) {
  std::vector<std::int32_t> v;
  for (std::int64_t i = 1; i <= a.size(); ++i) v.push_back(a(i));
  return v;
}

// The in-level equation offset of contribution l of a random effect.
std::int32_t slot_of(const modelinfo::RmatRecord& r, std::int32_t l) {
  return r.cont_rc(l) + r.cont_rc1(l) - 1;
}

}  // namespace

void read_class_covariates(QornState& st) {
  ClassCovariates& cc = st.ccov;
  const std::int32_t n = st.opt.n_covariates;
  if (n <= 0) return;
  cc.FETOCV.assign(static_cast<std::size_t>(n), {});
  for (std::int32_t i = 1; i <= n; ++i) {
    FetocvRecord& f = cc.FETOCV[static_cast<std::size_t>(i - 1)];
    const std::string what =
        "         line should contain class-effect covariate record no. " + std::to_string(i);
    // A file that ends inside the records would leave the model without its
    // covariates: every announced record must be there.
    if (const fio::IoStatus s = fio::read_list(unit::kQornOptions, f.trait, f.effect_no, f.ncv);
        !s.ok())
      option_error(what, s);
    if (f.ncv < 0) {
      free_line("ERROR - Class-effect covariate record no. ", i, " has ", f.ncv, " covariates");
      qorn_terminates();
    }
    f.cvno.assign(static_cast<std::size_t>(f.ncv), 0);
    f.acvno.assign(static_cast<std::size_t>(f.ncv), 0);
    std::vector<std::int32_t> lists(static_cast<std::size_t>(2 * f.ncv), 0);
    if (f.ncv > 0) {
      if (const fio::IoStatus s = fio::read_list(unit::kQornOptions, lists); !s.ok())
        option_error(what, s);
      std::copy_n(lists.begin(), f.ncv, f.cvno.begin());
      std::copy_n(lists.begin() + f.ncv, f.ncv, f.acvno.begin());
    }
  }
  if (const fio::IoStatus s = fio::read_list(unit::kQornOptions, cc.standardize); !s.ok())
    option_error("         line should contain the standardize option", s);
  COVARINFO(st);
  // The model selection runs the ordinary round, which would keep the
  // recorded covariables in place of the class-effect solutions.
  if (st.opt.type >= 5) {
    free_line(" ");
    free_line(
        "ERROR - Class-effect solutions used as covariates are not sampled with analysis type ",
        st.opt.type);
    qorn_terminates();
  }
}

namespace {

// 1. Covariance-matrix numbers of the random class effects.
void set_cov_matrix_numbers(QornState& st) {
  ClassCovariates& cc = st.ccov;
  const modelinfo::ModelInfo& mi = st.mi;
  const std::int32_t NT = st.NT;
  for (FetocvRecord& f : cc.FETOCV) {
    f.cov_matrix_no = 0;
    if (f.trait < 1 || f.trait > NT) continue;
    const modelinfo::ModelRecord& m = mi.MODEL(f.trait);
    const std::int32_t d = f.effect_no - m.n_fixed;
    if (d >= 1 && d <= m.n_random) f.cov_matrix_no = m.r_ef_matno(d);
  }
}

// 2. Listing.
void list_class_covariates(const ClassCovariates& cc) {
  free_line(" ");
  label_line("  Variables in relation to Class-effect solutions  ");
  label_line("  used as covariates                               ");
  for (const FetocvRecord& f : cc.FETOCV) {
    free_line(" ");
    value_line("  Trait no. .......................................", f.trait);
    value_line("  Effect no. in model .............................", f.effect_no);
    value_line("  Co-variance matrix no. ..........................", f.cov_matrix_no);
    value_line("  No.of covariates ................................", f.ncv);
    values_line("  Covariates ......................................", f.cvno);
    values_line("  Associated-Cov ..................................", f.acvno);
  }
  free_line(" ");
  value_line("  Standardize option ..............................", cc.standardize);
}

// 3 - 5. Checks: the trait and the effect must exist (a number outside
// them names nothing), the class effect must be random, its structure I
// or PED.
void check_class_covariates(const QornState& st) {
  const ClassCovariates& cc = st.ccov;
  const modelinfo::ModelInfo& mi = st.mi;
  const std::int32_t NT = st.NT;
  const auto NC = static_cast<std::int32_t>(cc.FETOCV.size());
  std::int32_t errors = 0;
  for (std::int32_t i = 1; i <= NC; ++i) {
    const FetocvRecord& f = cc.FETOCV[static_cast<std::size_t>(i - 1)];
    const bool trait_ok = f.trait >= 1 && f.trait <= NT;
    if (!trait_ok || f.effect_no < 1 ||
        f.effect_no > mi.MODEL(f.trait).n_fixed + mi.MODEL(f.trait).n_random) {
      free_line(" ");
      value_line("  Reation Norm with unknown co-variat no. .........", i);
      value_line("  names no class effect of its trait ..............", f.effect_no);
      ++errors;
    }
  }
  for (std::int32_t i = 1; i <= NC; ++i) {
    const FetocvRecord& f = cc.FETOCV[static_cast<std::size_t>(i - 1)];
    if (f.trait < 1 || f.trait > NT || f.effect_no < 1) continue;
    if (f.effect_no <= mi.MODEL(f.trait).n_fixed) {
      free_line(" ");
      value_line("  Reation Norm with unknown co-variat no. .........", i);
      value_line("  is nested within fixed effect no. ...............", f.effect_no);
      label_line("  nesting must be within a random effect ..........");
      ++errors;
    }
  }
  for (std::int32_t i = 1; i <= NC; ++i) {
    const FetocvRecord& f = cc.FETOCV[static_cast<std::size_t>(i - 1)];
    const std::int32_t m = f.cov_matrix_no;
    if (m < 1 || m > st.NRAMAT) continue;
    if (mi.RMAT(m).type == "I" || mi.RMAT(m).type == "PED") continue;
    free_line(" ");
    value_line("  Reation Norm with unknown co-variat no. .........", i);
    label_line("  is only implemented for randon effects with .....");
    label_line("  varianse structure I(*)G0 or A(x)G0 .............");
    ++errors;
  }
  if (errors > 0) {
    free_line(" ");
    free_line("Program terminate");
    qorn_stop(16);
  }
}

// 6. One derived record per option-line record.
void derive_records(QornState& st, bool test) {
  ClassCovariates& cc = st.ccov;
  const modelinfo::ModelInfo& mi = st.mi;
  const auto NC = static_cast<std::int32_t>(cc.FETOCV.size());
  cc.FETOCVRC.assign(static_cast<std::size_t>(NC), {});
  for (std::int32_t i = 1; i <= NC; ++i) {
    const FetocvRecord& f = cc.FETOCV[static_cast<std::size_t>(i - 1)];
    FetocvrcRecord& r = cc.FETOCVRC[static_cast<std::size_t>(i - 1)];
    const modelinfo::ModelRecord& m = mi.MODEL(f.trait);
    const std::int32_t d = f.effect_no - m.n_fixed;
    r.trait = m.trait_rci;
    r.trait_no = f.trait;
    r.feno = m.r_ef_rci(d);
    r.ef_type = 2;
    r.ef_no_w = d;
    r.K = f.cov_matrix_no;
    r.ncv = f.ncv;
    r.CVNO.assign(static_cast<std::size_t>(f.ncv), 0);
    r.ACVNO.assign(static_cast<std::size_t>(f.ncv), 0);
    for (std::int32_t l = 1; l <= m.n_reg; ++l)
      for (std::int32_t k = 0; k < f.ncv; ++k) {
        if (m.reg_inp(l) == f.cvno[static_cast<std::size_t>(k)])
          r.CVNO[static_cast<std::size_t>(k)] = m.reg_rci(l);
        if (m.reg_inp(l) == f.acvno[static_cast<std::size_t>(k)])
          r.ACVNO[static_cast<std::size_t>(k)] = m.reg_rci(l);
      }
  }
  if (test)
    for (const FetocvrcRecord& r : cc.FETOCVRC) {
      free_line("        fetocvrc(i)%trait, feno, trait_no, ef_type, ef_no_w, ncv");
      free_line(r.trait, r.feno, r.trait_no, r.ef_type, r.ef_no_w, r.ncv);
      free_line("        cv_no, arn-cv_no");
      for (std::int32_t k = 0; k < r.ncv; ++k)
        free_line(r.CVNO[static_cast<std::size_t>(k)], r.ACVNO[static_cast<std::size_t>(k)]);
    }
}

// The test print of arrays: each one's label line, then its values.
void print_named(
    std::initializer_list<std::pair<const char*, const Array1<std::int32_t>*>> arrays) {
  for (const auto& [label, a] : arrays) {
    free_line(label);
    free_line(to_vector(*a));
  }
}

// A regression's position in the entry list, with its trait and rci.
struct Fixedreg {
  std::int32_t pos, t, rci;
};

// What the positions of the entry list give the later steps.
struct EntryPositions {
  std::int32_t len = 1, plain_group = 0, nested_group = 0;
  Array1<std::int32_t> regrncv_rci, regrnacv_rci, regrnfe_rci, regrntrait_no;
  std::vector<Fixedreg> fixedregs;
};

// Position pos, of the regression on reg_rci of trait t, takes part when
// the regression is a covariate of a class effect of that trait.
void link_position(ClassCovariates& cc, EntryPositions& ep, std::int32_t pos, std::int32_t t,
                   std::int32_t reg_rci) {
  for (const FetocvrcRecord& r : cc.FETOCVRC) {
    if (r.trait_no != t) continue;
    for (std::int32_t j = 0; j < r.ncv; ++j)
      if (r.CVNO[static_cast<std::size_t>(j)] == reg_rci) {
        cc.regrn_m(pos) = 1;
        ep.regrncv_rci(pos) = reg_rci;
        ep.regrnacv_rci(pos) = r.ACVNO[static_cast<std::size_t>(j)];
        ep.regrnfe_rci(pos) = r.feno;
        ep.regrntrait_no(pos) = t;
      }
  }
}

// The length of the entry list and its arrays, all 0.
EntryPositions entry_list_arrays(QornState& st) {
  ClassCovariates& cc = st.ccov;
  const modelinfo::ModelInfo& mi = st.mi;
  std::int32_t E = 0, npos = st.NREG_PLAIN + st.NREG_NESTED;
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    E += mi.MODEL(t).n_ef + mi.MODEL(t).n_reg;
    npos += mi.MODEL(t).n_fixed;
  }
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) npos += mi.RMAT(k).n_rc;
  cc.E = E;
  cc.npos = npos;
  EntryPositions ep;
  ep.len = std::max({E, npos, 1});
  const std::int32_t len = ep.len;
  for (Array1<std::int32_t>* a :
       {&ep.regrncv_rci, &ep.regrnacv_rci, &ep.regrnfe_rci, &ep.regrntrait_no, &cc.regrn_m,
        &cc.regrnacv_m, &cc.regrnfe_m, &cc.regrnfeno_m, &cc.pos_group, &cc.pos_trait})
    a->assign(len, 0);
  for (FetocvrcRecord& r : cc.FETOCVRC) r.fe_m = 0;
  return ep;
}

// The plain and nested regressions, then the fixed class effects, from
// position 1 on; returns the last position.
std::int32_t place_fixed_positions(QornState& st, EntryPositions& ep) {
  ClassCovariates& cc = st.ccov;
  const modelinfo::ModelInfo& mi = st.mi;
  std::int32_t p = 0;
  const std::int32_t plain_group = st.NREG_PLAIN > 0 ? 1 : 0;
  std::int32_t nested_group = plain_group;
  for (const std::int32_t type : {0, 1})
    for (std::int32_t t = 1; t <= st.NT; ++t) {
      const modelinfo::ModelRecord& m = mi.MODEL(t);
      for (std::int32_t r = 1; r <= m.n_reg; ++r) {
        if (m.reg_type(r) != type) continue;
        ++p;
        cc.pos_group(p) = type == 0 ? plain_group : ++nested_group;
        cc.pos_trait(p) = t;
        ep.fixedregs.push_back({p, t, m.reg_rci(r)});
        link_position(cc, ep, p, t, m.reg_rci(r));
      }
    }
  ep.plain_group = plain_group;
  ep.nested_group = nested_group;
  std::int32_t fixed_group = nested_group;
  for (std::int32_t t = 1; t <= st.NT; ++t)
    for (std::int32_t j = 1; j <= mi.MODEL(t).n_fixed; ++j) {
      ++p;
      cc.pos_group(p) = mi.MODEL(t).intercept(j) ? ++fixed_group : 0;
      cc.pos_trait(p) = t;
    }
  return p;
}

// The slots of every random effect after position p: random effect k's
// slots start after element k - 1 of the result.
std::vector<std::int32_t> place_random_slots(QornState& st, std::int32_t p) {
  ClassCovariates& cc = st.ccov;
  const modelinfo::ModelInfo& mi = st.mi;
  const std::int32_t first_random_group = st.NGROUPS - st.NRAMAT;
  std::vector<std::int32_t> pk(static_cast<std::size_t>(st.NRAMAT + 1), p);
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    pk[static_cast<std::size_t>(k)] = pk[static_cast<std::size_t>(k - 1)] + mi.RMAT(k).n_rc;
    const modelinfo::RmatRecord& rm = mi.RMAT(k);
    for (std::int32_t s = 1; s <= rm.n_rc; ++s)
      cc.pos_group(pk[static_cast<std::size_t>(k - 1)] + s) = first_random_group + k;
    for (std::int32_t l = 1; l <= rm.n_cont; ++l) {
      const std::int32_t s = slot_of(rm, l);
      if (s >= 1 && s <= rm.n_rc)
        cc.pos_trait(pk[static_cast<std::size_t>(k - 1)] + s) = rm.cont_t_no(l);
    }
  }
  return pk;
}

// Random regressions: the slot of the contribution of the regression's
// covariable in its random effect.
void link_random_regressions(QornState& st, EntryPositions& ep,
                             const std::vector<std::int32_t>& pk) {
  const modelinfo::ModelInfo& mi = st.mi;
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    for (std::int32_t r = 1; r <= m.n_reg; ++r) {
      if (m.reg_type(r) != 2) continue;
      const std::int32_t K = m.reg_r_matno(r);
      if (K < 1 || K > st.NRAMAT) continue;
      const modelinfo::RmatRecord& rm = mi.RMAT(K);
      for (std::int32_t l = 1; l <= rm.n_cont; ++l)
        if (rm.cont_rr_eff(l) && rm.cont_t_no(l) == t && rm.cont_rr_rci(l) == m.reg_rci(r))
          link_position(st.ccov, ep, pk[static_cast<std::size_t>(K - 1)] + slot_of(rm, l), t,
                        m.reg_rci(r));
    }
  }
}

// Random class effects: the slot of the effect itself.
void place_class_effects(QornState& st, const std::vector<std::int32_t>& pk) {
  const modelinfo::ModelInfo& mi = st.mi;
  for (std::int32_t k = 1; k <= st.NRAMAT; ++k) {
    const modelinfo::RmatRecord& rm = mi.RMAT(k);
    for (std::int32_t l = 1; l <= rm.n_cont; ++l) {
      if (rm.cont_rr_eff(l)) continue;
      for (FetocvrcRecord& r : st.ccov.FETOCVRC)
        if (r.feno == rm.cont_eff_rci(l) && r.trait_no == rm.cont_t_no(l))
          r.fe_m = pk[static_cast<std::size_t>(k - 1)] + slot_of(rm, l);
    }
  }
}

// 8. Positions of the entry list: the plain regressions, the nested ones,
// the fixed class effects, then the slots of every random effect. The
// group and trait of every position are kept for the check of the records.
EntryPositions place_entry_positions(QornState& st, bool test) {
  ClassCovariates& cc = st.ccov;
  const auto NC = static_cast<std::int32_t>(cc.FETOCV.size());
  EntryPositions ep = entry_list_arrays(st);
  const std::vector<std::int32_t> pk = place_random_slots(st, place_fixed_positions(st, ep));
  link_random_regressions(st, ep, pk);
  place_class_effects(st, pk);
  if (test) {
    std::vector<std::int32_t> fem;
    for (const FetocvrcRecord& r : cc.FETOCVRC) fem.push_back(r.fe_m);
    free_line("        fetocv(:)%fe_m=");
    free_line(fem);
    print_named({{"        regrncv_rci(:)=", &ep.regrncv_rci},
                 {"        regrnacv_rci(:)=", &ep.regrnacv_rci},
                 {"        regrnfe_rci(:)=", &ep.regrnfe_rci},
                 {"        regrntrait_no(:)=", &ep.regrntrait_no}});
  }
  for (std::int32_t i = 1; i <= NC; ++i)
    if (cc.FETOCVRC[static_cast<std::size_t>(i - 1)].fe_m < 1) {
      free_line(" ");
      free_line("ERROR - The class effect of covariate record no. ", i,
                " has no place in the records");
      qorn_terminates();
    }
  return ep;
}

// 10. Associated covariates and the class effect of every position.
void link_associated_covariates(QornState& st, const EntryPositions& ep, bool test) {
  ClassCovariates& cc = st.ccov;
  const auto NC = static_cast<std::int32_t>(cc.FETOCV.size());
  for (std::int32_t l = 1; l <= ep.len; ++l) {
    for (const Fixedreg& f : ep.fixedregs)
      if (f.t == ep.regrntrait_no(l) && f.rci == ep.regrnacv_rci(l)) cc.regrnacv_m(l) = f.pos;
    for (std::int32_t k = 1; k <= NC; ++k) {
      const FetocvrcRecord& r = cc.FETOCVRC[static_cast<std::size_t>(k - 1)];
      if (ep.regrnfe_rci(l) == r.feno && ep.regrntrait_no(l) == r.trait_no) {
        cc.regrnfe_m(l) = r.fe_m;
        cc.regrnfeno_m(l) = k;
      }
    }
  }
  if (test)
    print_named({{"        regrn_m(:)=", &cc.regrn_m},
                 {"        regrnacv_m(:)=", &cc.regrnacv_m},
                 {"        regrnfe_m(:)=", &cc.regrnfe_m},
                 {"        regrnfeno_m(:)=", &cc.regrnfeno_m}});
}

// 12. Groups of the class effects: random effect k owns group
// NGROUPS - NRAMAT + k.
void set_class_effect_groups(QornState& st) {
  ClassCovariates& cc = st.ccov;
  const auto NC = static_cast<std::int32_t>(cc.FETOCV.size());
  const std::int32_t first_random_group = st.NGROUPS - st.NRAMAT;
  cc.gfetocv.assign(st.NGROUPS, 0);
  for (FetocvrcRecord& r : cc.FETOCVRC) {
    r.group = first_random_group + r.K;
    cc.gfetocv(r.group) = 1;
    r.nlev = st.GRP(r.group, 1);
  }
  // The first stage of round 1 divides by the sd before any round has
  // formed it: it starts at 1.
  cc.mef.assign(std::max(NC, 1), 0.0);
  cc.stdef.assign(std::max(NC, 1), 1.0);
}

// 13. The terms of every trait that take part.
void mark_model_terms(QornState& st) {
  ClassCovariates& cc = st.ccov;
  const modelinfo::ModelInfo& mi = st.mi;
  const std::int32_t NT = st.NT;
  const auto NC = static_cast<std::int32_t>(cc.FETOCV.size());
  cc.modelrn.assign(static_cast<std::size_t>(NT), {});
  for (std::int32_t t = 1; t <= NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    ModelRn& rn = cc.modelrn[static_cast<std::size_t>(t - 1)];
    rn.f_ef_rn.assign(static_cast<std::size_t>(std::max(m.n_fixed, 0)), 0);
    rn.r_ef_rn.assign(static_cast<std::size_t>(std::max(m.n_random, 0)), 0);
    rn.reg_rn.assign(static_cast<std::size_t>(std::max(m.n_reg, 0)), 0);
    rn.reg_arn_rci.assign(static_cast<std::size_t>(std::max(m.n_reg, 0)), 0);
    rn.reg_link_fe.assign(static_cast<std::size_t>(std::max(m.n_reg, 0)), 0);
  }
  for (std::int32_t k = 1; k <= NC; ++k) {
    const FetocvrcRecord& r = cc.FETOCVRC[static_cast<std::size_t>(k - 1)];
    for (std::int32_t t = 1; t <= NT; ++t) {
      const modelinfo::ModelRecord& m = mi.MODEL(t);
      if (m.trait_rci != r.trait) continue;
      ModelRn& rn = cc.modelrn[static_cast<std::size_t>(t - 1)];
      rn.r_ef_rn[static_cast<std::size_t>(r.ef_no_w - 1)] = 1;
      for (std::int32_t l = 1; l <= m.n_reg; ++l)
        for (std::int32_t j = 0; j < r.ncv; ++j)
          if (r.CVNO[static_cast<std::size_t>(j)] == m.reg_rci(l)) {
            rn.reg_rn[static_cast<std::size_t>(l - 1)] = 1;
            rn.reg_arn_rci[static_cast<std::size_t>(l - 1)] = r.ACVNO[static_cast<std::size_t>(j)];
            rn.reg_link_fe[static_cast<std::size_t>(l - 1)] = k;
          }
    }
  }
}

// 14. One record per covariate regression. The group of a nested
// regression is its own group, that of a random regression the group of
// its random effect.
void regression_records(QornState& st, std::int32_t plain_group, bool test) {
  ClassCovariates& cc = st.ccov;
  const modelinfo::ModelInfo& mi = st.mi;
  const std::int32_t NT = st.NT;
  const std::int32_t first_random_group = st.NGROUPS - st.NRAMAT;
  cc.REGRM.clear();
  std::int32_t nested_index = 0;
  for (std::int32_t t = 1; t <= NT; ++t) {
    const modelinfo::ModelRecord& m = mi.MODEL(t);
    for (std::int32_t l = 1; l <= m.n_reg; ++l) {
      if (m.reg_type(l) == 1) ++nested_index;
      if (!cc.modelrn[static_cast<std::size_t>(t - 1)].reg_rn[static_cast<std::size_t>(l - 1)])
        continue;
      RegrmRecord g;
      g.trait_no = t;
      g.reg_no = l;
      g.reg_type = m.reg_type(l);
      g.ef_rci = m.reg_n_rci(l);
      if (g.reg_type == 0) {
        g.ef_no_w = 0;
        g.group_no = 1;
        g.neq = 1;
      } else if (g.reg_type == 1) {
        for (std::int32_t j = 1; j <= m.n_fixed; ++j)
          if (m.f_ef_rci(j) == g.ef_rci) g.ef_no_w = j;
        g.group_no = plain_group + nested_index;
        g.neq = g.ef_no_w >= 1 ? mi.NLEV(t, g.ef_no_w) : 0;
      } else {
        g.ef_no_w = m.reg_n_ef_no(l) - m.n_fixed;
        const std::int32_t K = m.reg_r_matno(l);
        g.group_no = K >= 1 && K <= st.NRAMAT ? first_random_group + K : 0;
        g.neq = g.group_no >= 1 ? st.GRP(g.group_no, 1) : 0;
      }
      cc.REGRM.push_back(g);
    }
  }
  if (test) {
    free_line("        regrn, trait_no reg_no reg_type ef_rci ef_no_w group_no neq");
    for (std::size_t i = 0; i < cc.REGRM.size(); ++i) {
      const RegrmRecord& g = cc.REGRM[i];
      free_line(static_cast<std::int32_t>(i + 1), g.trait_no, g.reg_no, g.reg_type, g.ef_rci,
                g.ef_no_w, g.group_no, g.neq);
    }
  }
}

// 16. Kind of every group, the groups of covariate regressions, and
// those of them that are random effects without a pedigree.
void group_kinds(QornState& st, std::int32_t plain_group, std::int32_t nested_group, bool test) {
  ClassCovariates& cc = st.ccov;
  const modelinfo::ModelInfo& mi = st.mi;
  const std::int32_t first_random_group = st.NGROUPS - st.NRAMAT;
  cc.DSTYPE.assign(st.NGROUPS, 3, 0.0);
  for (std::int32_t g = 1; g <= st.NGROUPS; ++g) {
    double kind = 2;
    if (g <= plain_group)
      kind = 0;
    else if (g <= nested_group)
      kind = 1;
    else if (g > first_random_group)
      kind = mi.RMAT(g - first_random_group).type == "PED" ? 4 : 3;
    cc.DSTYPE(g, 1) = kind;
  }
  for (const RegrmRecord& g : cc.REGRM)
    if (g.group_no >= 1 && g.group_no <= st.NGROUPS) cc.DSTYPE(g.group_no, 2) = 1;
  for (std::int32_t g = 1; g <= st.NGROUPS; ++g)
    cc.DSTYPE(g, 3) = cc.DSTYPE(g, 2) == 1 && cc.DSTYPE(g, 1) == 3 ? 1 : 0;
  if (test) {
    free_line("        group  ef_type reg_rn no-PED_regrn");
    for (std::int32_t g = 1; g <= st.NGROUPS; ++g)
      free_line(g, cc.DSTYPE(g, 1), cc.DSTYPE(g, 2), cc.DSTYPE(g, 3));
  }
}

}  // namespace

void COVARINFO(QornState& st) {
  const bool test = st.IPRINT >= 3;
  set_cov_matrix_numbers(st);
  list_class_covariates(st.ccov);
  check_class_covariates(st);
  derive_records(st, test);
  const EntryPositions ep = place_entry_positions(st, test);
  link_associated_covariates(st, ep, test);
  set_class_effect_groups(st);
  mark_model_terms(st);
  regression_records(st, ep.plain_group, test);
  group_kinds(st, ep.plain_group, ep.nested_group, test);
}

void check_class_covariate_records(const QornState& st) {
  const ClassCovariates& cc = st.ccov;
  if (!cc.active()) return;
  const RecordBuffersGibbs& b = st.rec;
  // The round addresses the class effect, the covariate regressions and
  // their associated covariates by fixed positions: every record must hold
  // the whole entry list, in the order of the positions.
  for (std::int32_t v = 1; v <= st.NOBS; ++v) {
    bool ok = b.M_M(v) == cc.npos;
    for (std::int32_t l = 1; ok && l <= cc.npos; ++l)
      ok = b.XD_M[2](l, v) == cc.pos_group(l) && b.XD_M[1](l, v) == cc.pos_trait(l);
    if (ok) continue;
    free_line(" ");
    free_line("ERROR - Class-effect solutions used as covariates need every record to hold");
    free_line("        every trait and every effect of the model (a level of each class");
    free_line("        effect, a covariable that is not 0): record " + std::to_string(v) +
              " holds " + std::to_string(b.M_M(v)) + " of " + std::to_string(cc.npos) + " entries");
    qorn_terminates();
  }
}

}  // namespace zav::gibbs
