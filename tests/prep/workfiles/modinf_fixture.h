// Models for the tests of the model-information file: a minimal one (one
// trait, one fixed effect, the residual only) and a rich one in which every
// conditional record is present and every written item holds a value of
// its own, so that a value stored in the wrong place cannot pass. Also the
// comparison of what a reader got with what was written.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "modelinfo/model_info.h"
#include "modelinfo/modinf_schema.h"
#include "prep/model/model_state.h"

namespace zav_test {

namespace zm = zav::modelinfo;

struct WrittenModel {
  zm::ModinfHeader h;
  zm::ModelArray MODEL;
  zm::RmatArray RMAT;
};

// ---- text of a component, exact for every type ----
template <class T>
std::string value_text(const T& v) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, zm::Logical>) {
    return v ? "T" : "F";
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    char b[64];
    std::snprintf(b, sizeof b, "%a", static_cast<double>(v));
    return b;
  } else if constexpr (zm::items::is_fixed_text<T>::value) {
    return "'" + v.str() + "'";
  } else {
    std::string s = "[";
    for (const auto& e : zm::items::elements(v)) s += value_text(e) + " ";
    return s + "]";
  }
}

// ---- distinct values for every component that is no count ----
template <class Rec>
std::set<std::string> count_names(Rec& rec) {
  std::set<std::string> counts;
  zm::for_each_component(rec, [&](const zm::Component& c, const auto&) {
    std::string e(c.extent);
    for (char& ch : e)
      if (ch == ',' || ch == ':') ch = ' ';
    std::istringstream in(e);
    for (std::string w; in >> w;) counts.insert(w);
  });
  return counts;
}

struct Filler {
  std::int64_t next = 7;
  template <class T>
  void fill(T& v) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, zm::Logical>) {
      v = (next++ % 3) != 0;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      v = 10000000000LL + next++;  // beyond 4 bytes
    } else if constexpr (std::is_integral_v<T>) {
      v = static_cast<T>(next++);
    } else if constexpr (std::is_floating_point_v<T>) {
      v = static_cast<T>(next++) + static_cast<T>(0.375);
    } else if constexpr (zm::items::is_fixed_text<T>::value) {
      v = "t" + std::to_string(next++) + (T::width > 8 ? " tail" : "");
    } else {
      for (auto& e : zm::items::elements(v)) fill(e);
    }
  }
  template <class Rec>
  void fill_record(Rec& rec, const std::set<std::string>& keep) {
    const auto counts = count_names(rec);
    zm::for_each_component(rec, [&](const zm::Component& c, auto& m) {
      const std::string name(c.name);
      if (counts.count(name) || keep.count(name)) return;
      fill(m);
    });
  }
};

// ---- the records a file holds for a trait or an entry ----
inline std::vector<const zm::RecordDef*> trait_records(const zm::ModelRecord& m) {
  using namespace zm::schema;
  std::vector<const zm::RecordDef*> v{&R19, &R20, &R21, &R22, &R23, &R24, &R25};
  if (m.n_absorb > 0) v.push_back(&R26);
  v.insert(v.end(), {&R27, &R28, &R29});
  if (m.n_reg > 0) v.insert(v.end(), {&R30, &R31, &R32});
  v.insert(v.end(), {&R33, &R34, &R35, &R36, &R37, &R38, &R39, &R40, &R41, &R42, &R43});
  if (m.l_cens) v.push_back(&R44);
  return v;
}

inline std::vector<const zm::RecordDef*> entry_records(const zm::RmatRecord& r, bool residual) {
  using namespace zm::schema;
  std::vector<const zm::RecordDef*> v{&R45, &R46};
  if (r.n_phg > 0) v.push_back(&R47);
  v.insert(v.end(), {&R48, &R49, &R50});
  if (!residual) v.insert(v.end(), {&R51, &R52, &R53, &R54, &R55, &R56});
  v.insert(v.end(), {&R57, &R58, &R59});
  if (!residual)
    v.push_back(&R62);
  else
    v.insert(v.end(), {&R60, &R61, &R63, &R64, &R65});
  v.insert(v.end(), {&R66, &R67, &R68, &R69});
  return v;
}

template <class Rec>
std::map<std::string, std::string> written_texts(Rec& rec,
                                                 const std::vector<const zm::RecordDef*>& defs) {
  std::set<std::string> names;
  for (const auto* d : defs)
    zm::schema_detail::for_each_word(d->names, [&](std::string_view w) { names.emplace(w); });
  std::map<std::string, std::string> out;
  zm::for_each_component(rec, [&](const zm::Component& c, const auto& m) {
    if (names.count(std::string(c.name))) out[std::string(c.name)] = value_text(m);
  });
  return out;
}

// Every header item, by name.
inline std::map<std::string, std::string> header_texts(const zm::ModinfHeader& h) {
  std::map<std::string, std::string> m;
#define ZAV_ITEM(x) m[#x] = value_text(h.x)
  ZAV_ITEM(RUN_STAMP);
  ZAV_ITEM(OPTIONAL_INPUT_FILE);
  ZAV_ITEM(DATA_FORMAT);
  ZAV_ITEM(L_RESIDUAL);
  ZAV_ITEM(RESIDUAL_FORMAT);
  ZAV_ITEM(L_SOLUTION);
  ZAV_ITEM(ITASK);
  ZAV_ITEM(IMETHOD);
  ZAV_ITEM(ISCALE);
  ZAV_ITEM(IPRINT);
  ZAV_ITEM(MISSING_VALUE);
  ZAV_ITEM(DATA_COUNTS);
  ZAV_ITEM(NTHREADS);
  ZAV_ITEM(L_RESERVED);
  ZAV_ITEM(MAXZHZ);
  ZAV_ITEM(IFSPWSP);
  ZAV_ITEM(GLM_MAXIT);
  ZAV_ITEM(GLM_CRIT);
  ZAV_ITEM(GLMM_MAXIT);
  ZAV_ITEM(GLMM_CRIT);
  ZAV_ITEM(NTRAIT);
  ZAV_ITEM(NGaussTraits);
  ZAV_ITEM(NRightCensTraits);
  ZAV_ITEM(NCatTraits);
  ZAV_ITEM(NBinTraits);
  ZAV_ITEM(N_CONT_TRAITS);
  ZAV_ITEM(N_DISC_TRAITS);
  ZAV_ITEM(N_WEIGHTED_TRAITS);
  ZAV_ITEM(TraitIdWithWeight);
  ZAV_ITEM(MAX_N_ABSORB);
  ZAV_ITEM(IPRECOND);
  ZAV_ITEM(NABGR);
  ZAV_ITEM(MN_ABGR);
  ZAV_ITEM(ABGR_TAIL);
  ZAV_ITEM(N_SEQ_SUBJECTS);
  ZAV_ITEM(MAX_SEQ_RECORDS);
  ZAV_ITEM(MAX_N_EF);
  ZAV_ITEM(MAX_N_FIXED);
  ZAV_ITEM(MAX_N_RANDOM);
  ZAV_ITEM(MAX_N_REG);
  ZAV_ITEM(NRANDOM);
  ZAV_ITEM(NRANDOM_NOABS);
  ZAV_ITEM(N_COVARIABLES);
  ZAV_ITEM(IRESERVED1);
  ZAV_ITEM(NEQ_REG);
  ZAV_ITEM(N_RANDOM_COVARIABLES);
  ZAV_ITEM(MAX_N_DIF_REG);
  ZAV_ITEM(N_REAL_USED);
  ZAV_ITEM(n_fixed_levels);
  ZAV_ITEM(N_FIXED_EFFECTS);
  ZAV_ITEM(NLEV);
  ZAV_ITEM(NRALEV);
  ZAV_ITEM(NEQ_RANDOM);
  ZAV_ITEM(N_RCOV_ZERO);
  ZAV_ITEM(NORCOV);
  ZAV_ITEM(L_INTERVAL_CENS);
  ZAV_ITEM(NBEGREG);
  ZAV_ITEM(NBEGF);
  ZAV_ITEM(NBEGRA);
  ZAV_ITEM(NBEGRAT);
  ZAV_ITEM(SPRE);
  ZAV_ITEM(H2);
  ZAV_ITEM(IRESERVED2);
  ZAV_ITEM(RRESERVED);
  ZAV_ITEM(NI_RC);
  ZAV_ITEM(NR_RC);
  ZAV_ITEM(L_TD_PTD);
  ZAV_ITEM(L_TD_PTD_PED);
  ZAV_ITEM(TD_PTD_EFFECT);
  ZAV_ITEM(TD_PTD_TYPE);
  ZAV_ITEM(TD_PTD_PAR1);
  ZAV_ITEM(TD_PTD_PAR2);
  ZAV_ITEM(NSPEC_SOL);
  ZAV_ITEM(SOL_CV_EQ_NO);
#undef ZAV_ITEM
  return m;
}

// Differences between what was written and what was read, one line each.
inline std::vector<std::string> differences(WrittenModel& w, zm::ModelInfo& r) {
  std::vector<std::string> out;
  auto cmp = [&](const std::string& where, const std::map<std::string, std::string>& a,
                 const std::map<std::string, std::string>& b) {
    for (const auto& [k, v] : a) {
      auto it = b.find(k);
      if (it == b.end() || it->second != v)
        out.push_back(where + k + ": wrote " + v + " read " + (it == b.end() ? "-" : it->second));
    }
  };
  cmp("", header_texts(w.h), header_texts(r));
  if (r.MODEL.size() != w.MODEL.size() || r.RMAT.size() != w.RMAT.size()) {
    out.push_back("record counts differ");
    return out;
  }
  for (std::int64_t i = 1; i <= w.MODEL.size(); ++i) {
    const auto defs = trait_records(w.MODEL(i));
    cmp("MODEL(" + std::to_string(i) + ")%", written_texts(w.MODEL(i), defs),
        written_texts(r.MODEL(i), defs));
  }
  for (std::int64_t k = 1; k <= w.RMAT.size(); ++k) {
    const auto defs = entry_records(w.RMAT(k), k == w.RMAT.size());
    cmp("RMAT(" + std::to_string(k) + ")%", written_texts(w.RMAT(k), defs),
        written_texts(r.RMAT(k), defs));
  }
  return out;
}

// ---- the two models ----
inline void alloc_trait(zav::RunContext& run, zm::ModelRecord& m) {
  std::int32_t st = 0;
  zm::MODEL_ALLOC_A_EF(run, m, st);
  zm::MODEL_ALLOC_EF(run, m, st);
  zm::MODEL_ALLOC_F_R_EF(run, m, st);
  zm::MODEL_ALLOC_REG(run, m, st);
  zm::MODEL_ALLOC_N_TIMES(run, m, st);
}

// grp_nlev: the residual's number of groups (RMAT_ALLOC1 sets it to 1).
inline void alloc_entry(zav::RunContext& run, zm::RmatRecord& r, bool residual, std::int32_t NTRAIT,
                        std::int32_t grp_nlev = 1) {
  std::int32_t st = 0;
  zm::RMAT_ALLOC1(run, r, st);
  if (residual) r.grp_nlev = grp_nlev;
  if (!residual) zm::RMAT_ALLOC2A(run, r, st);
  zm::RMAT_ALLOC2(run, r, st);
  zm::RMAT_ALLOC4(run, r, st);
  zm::RMAT_ALLOC5(run, r, st);
  if (residual) {
    zm::RMAT_ALLOC6(run, r, st);
    zm::RMAT_ALLOC7(run, r, NTRAIT, st);
  }
  if (r.n_phg > 0) r.phg_list.assign(r.n_phg, 2);
}

// The header's tables at the extents of its counts.
inline void alloc_header_tables(zm::ModinfHeader& h, std::int32_t max_cont) {
  const std::int64_t nt = h.NTRAIT, nr1 = h.NRANDOM + 1;
  h.TraitIdWithWeight.assign(nt);
  h.NABGR.assign(h.MAX_N_ABSORB > 0 ? h.MAX_N_ABSORB : 0);
  h.MN_ABGR.assign(h.MAX_N_ABSORB > 0 ? h.MAX_N_ABSORB : 0);
  h.NLEV.assign(nt, h.MAX_N_EF);
  h.NRALEV.assign(h.NRANDOM);
  h.NORCOV.assign(nt * (nt + 1) / 2, 2);
  h.NBEGREG.assign(nt, h.MAX_N_REG);
  h.NBEGF.assign(nt, h.MAX_N_EF);
  h.NBEGRA.assign(nr1);
  h.NBEGRAT.assign(max_cont, nr1);
  h.SPRE.assign(nt);
  h.H2.assign(nt);
  h.SOL_CV_EQ_NO.assign(h.NSPEC_SOL > 0 ? h.NSPEC_SOL : 0);
}

// One trait "Y1" with one fixed effect "herd" of 3 levels; no random effect;
// the residual variance 2.5. Values as a ZAV1 run of such a model leaves them.
inline WrittenModel minimal_model(zav::RunContext& run) {
  WrittenModel w;
  zm::ModinfHeader& h = w.h;
  h.RUN_STAMP = {17, 12, 2026, 9, 5, 30};
  h.OPTIONAL_INPUT_FILE[0] = "ZAV4.dir";
  h.DATA_FORMAT = 1;
  h.ITASK = 11;
  h.IMETHOD = 1;
  h.MISSING_VALUE = -999.0f;
  h.DATA_COUNTS = {0, 0, 6, 6};
  h.NTHREADS = 2;
  h.MAXZHZ = 2000000;
  h.IFSPWSP = 4000000;
  h.NTRAIT = 1;
  h.NGaussTraits = 1;
  h.N_CONT_TRAITS = 1;
  h.MAX_N_EF = 1;
  h.MAX_N_FIXED = 1;
  h.n_fixed_levels = 3;
  h.N_FIXED_EFFECTS = 1;
  h.NI_RC = 1;
  h.NR_RC = 1;
  h.TD_PTD_TYPE = "";
  alloc_header_tables(h, 0);
  h.NLEV(1, 1) = 3;
  h.NBEGRA(1) = 3;
  h.SPRE(1) = 1.5811388300841898;

  w.MODEL.assign(1, zm::ModelRecord{});
  zm::ModelRecord& m = w.MODEL(1);
  m.trait_inp_no = 1;
  m.trait_name = "Y1";
  m.trait_rci = 1;
  m.n_ef = 1;
  m.n_fixed = 1;
  m.n_obs = 6;
  alloc_trait(run, m);
  m.ef_inp(1) = 1;
  m.ef_rci(1) = 1;
  m.f_ef_inp(1) = 1;
  m.f_ef_name(1) = "herd";
  m.f_ef_rci(1) = 1;
  m.f_intercept(1) = true;
  m.f_ef_coeff(1) = 1.0f;
  m.reduce(1) = 1;

  w.RMAT.assign(1, zm::RmatRecord{});
  zm::RmatRecord& r = w.RMAT(1);
  r.n_rc = 1;
  r.n_traits = 1;
  alloc_entry(run, r, true, 1);
  r.trait_no(1) = 1;
  r.trait_inp(1) = 1;
  r.t_no(1) = 1;
  r.t_name(1) = "Y1";
  r.cov_mat(1, 1) = 2.5;
  r.p_cov_mat(1, 1) = 2.5;
  r.hetgr_code(1) = 1;
  r.hetgr_c_num(1) = 1;
  r.hetgr_n_obs(1) = 6;
  r.hetgr_cov_mat(1, 1, 1) = 2.5;
  r.hetgr_riif(1, 0, 1, 1) = 0.4;
  r.hetgr_rdet(1, 0) = 2.5;
  return w;
}

// Two traits (the second censored), an absorbed effect, fixed, random and
// nested regressions, a random effect of type I, one of type PED with
// phantom groups, residual groups and missing-trait patterns, specified
// solutions: every conditional record is there, every item distinct.
inline WrittenModel rich_model(zav::RunContext& run) {
  WrittenModel w;
  Filler f;
  zm::ModinfHeader& h = w.h;
  h.NTRAIT = 2;
  h.MAX_N_ABSORB = 1;
  h.MAX_N_EF = 4;
  h.MAX_N_REG = 2;
  h.NRANDOM = 2;
  h.NSPEC_SOL = 3;

  w.MODEL.assign(2, zm::ModelRecord{});
  for (std::int64_t i = 1; i <= 2; ++i) {
    zm::ModelRecord& m = w.MODEL(i);
    m.n_absorb = i == 1 ? 1 : 0;
    m.n_ef = i == 1 ? 4 : 3;
    m.n_fixed = 2;
    m.n_random = m.n_ef - 2;
    m.n_reg = i == 1 ? 2 : 0;
    m.n_dif_reg = 1;
    alloc_trait(run, m);
    f.fill_record(m, {});
    m.l_cens = i == 2;
  }
  w.RMAT.assign(3, zm::RmatRecord{});
  for (std::int64_t k = 1; k <= 3; ++k) {
    zm::RmatRecord& r = w.RMAT(k);
    const bool residual = k == 3;
    r.n_rc = residual ? 2 : 3;
    r.n_traits = residual ? 2 : 3;
    r.n_cont = residual ? 0 : 4;
    r.n_random_id = residual ? 0 : 2;
    r.n_r_eff = residual ? 0 : 2;
    r.n_phg = k == 2 ? 3 : 0;
    r.n_isit = 3;
    alloc_entry(run, r, residual, 2, 2);
    f.fill_record(r, {});
    r.type = k == 2 ? "PED" : (residual ? "GROUP" : "I");
  }
  alloc_header_tables(h, 4);
  // Every header item a value of its own, the counts kept.
  f.fill(h.RUN_STAMP);
  for (auto& t : h.OPTIONAL_INPUT_FILE) f.fill(t);
  f.fill(h.DATA_FORMAT);
  h.L_RESIDUAL = true;
  f.fill(h.RESIDUAL_FORMAT);
  h.L_SOLUTION = true;
  f.fill(h.ITASK);
  f.fill(h.IMETHOD);
  f.fill(h.ISCALE);
  f.fill(h.IPRINT);
  f.fill(h.MISSING_VALUE);
  f.fill(h.DATA_COUNTS);
  f.fill(h.NTHREADS);
  f.fill(h.MAXZHZ);
  f.fill(h.IFSPWSP);
  f.fill(h.GLM_MAXIT);
  f.fill(h.GLM_CRIT);
  f.fill(h.GLMM_MAXIT);
  f.fill(h.GLMM_CRIT);
  f.fill(h.NGaussTraits);
  f.fill(h.NRightCensTraits);
  f.fill(h.NCatTraits);
  f.fill(h.NBinTraits);
  f.fill(h.N_CONT_TRAITS);
  f.fill(h.N_DISC_TRAITS);
  f.fill(h.N_WEIGHTED_TRAITS);
  f.fill(h.TraitIdWithWeight);
  f.fill(h.IPRECOND);
  f.fill(h.NABGR);
  f.fill(h.MN_ABGR);
  f.fill(h.N_SEQ_SUBJECTS);
  f.fill(h.MAX_SEQ_RECORDS);
  f.fill(h.MAX_N_FIXED);
  f.fill(h.MAX_N_RANDOM);
  f.fill(h.NRANDOM_NOABS);
  f.fill(h.N_COVARIABLES);
  f.fill(h.NEQ_REG);
  f.fill(h.N_RANDOM_COVARIABLES);
  f.fill(h.MAX_N_DIF_REG);
  f.fill(h.N_REAL_USED);
  f.fill(h.n_fixed_levels);
  f.fill(h.N_FIXED_EFFECTS);
  f.fill(h.NLEV);
  f.fill(h.NRALEV);
  f.fill(h.NEQ_RANDOM);
  f.fill(h.N_RCOV_ZERO);
  f.fill(h.NORCOV);
  h.L_INTERVAL_CENS = true;
  f.fill(h.NBEGREG);
  f.fill(h.NBEGF);
  f.fill(h.NBEGRA);
  f.fill(h.NBEGRAT);
  f.fill(h.SPRE);
  f.fill(h.H2);
  f.fill(h.NI_RC);
  f.fill(h.NR_RC);
  h.L_TD_PTD = true;
  h.L_TD_PTD_PED = true;
  f.fill(h.TD_PTD_EFFECT);
  h.TD_PTD_TYPE = "AM";
  f.fill(h.TD_PTD_PAR1);
  f.fill(h.TD_PTD_PAR2);
  f.fill(h.SOL_CV_EQ_NO);
  // The counts that the reader checks against each other, kept consistent.
  h.MAX_N_FIXED = 2;
  h.MAX_N_RANDOM = 2;
  h.NRANDOM_NOABS = 1;
  // Equation counts within what the level counts give: the two regressions
  // of trait 1 take an equation each, the fixed equations are theirs and
  // some levels of the fixed effects, the random ones fewer than n_rc per
  // level; one pair of traits has a zero residual covariance.
  h.NEQ_REG = 2;
  h.n_fixed_levels = h.NEQ_REG + h.NLEV(1, 1) + h.NLEV(2, 2);
  h.NEQ_RANDOM = 3 * (h.NRALEV(1) + h.NRALEV(2)) - 1;
  h.N_RCOV_ZERO = 1;
  h.NORCOV(1, 1) = 2;
  h.NORCOV(1, 2) = 1;
  for (std::int64_t k = 1; k <= 2; ++k) {
    zm::RmatRecord& r = w.RMAT(k);
    for (std::int32_t c = 1; c <= r.n_cont; ++c) {
      r.cont_t_no(c) = c % 2 + 1;
      r.cont_rc(c) = (c - 1) % r.n_rc + 1;
    }
  }
  return w;
}

}  // namespace zav_test
