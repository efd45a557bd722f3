// The record layout of the model-information file MODINF, written once for
// both directions: ZAV1's writer and the analysis programs' reader ZAVMRD
// both run walk_modinf, so the two cannot disagree on a record, an item or
// its order.
//
// The file is a sequence of 77 record kinds R00 .. R76:
//   R00 .. R18   header: version "6", release "5.6", the run stamp, the run
//                settings and counts (R08 only when MAX_N_ABSORB > 0)
//   R19 .. R44   per trait i = 1..NTRAIT, from MODEL(i) (R26 only with
//                absorbed effects, R30 .. R32 only with regressions, R44
//                only for a censored trait)
//   R45 .. R69   per entry k = 1..NRANDOM+1, from RMAT(k): a random effect
//                holds R45 .. R59, R62, R66 .. R69 (R47 only with phantom
//                groups), the residual R45 .. R50, R57 .. R61, R63 .. R69
//   R70 .. R76   equation offsets, SPRE and H2, the reserved items, the
//                recoded record widths, the TD_PTD request and the specified
//                solutions (R76 only when NSPEC_SOL > 0)
// Every array goes whole with the extents its counts give; the counts come
// from earlier records, so a reader can size each array before the record
// that fills it. An array whose size differs from those extents is a fault
// of the program (writer or reader) and ends the run (exit 16) before a
// record is transferred wrongly.
//
// The items of a MODEL or RMAT record are named by the components of the
// record (for_each_component), so a name and its type stand in one place.
//
// An Io is the direction: it provides
//   static constexpr bool kReading;
//   void begin(std::string_view id, std::string_view label);   // a record
//   template <class T> void item(T& value);                     // one item
//   void end();
//   [[noreturn]] void layout_fault(std::string_view record, std::string_view what);
// and, when reading, the allocations the reader makes between records
// (ModinfReader, modelinfo/zavmrd.cpp). Labels are the reader's labels for
// its read-error line ("-" for the records that have none).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/run/run_services.h"
#include "modelinfo/alloc_report.h"
#include "modelinfo/model_record.h"
#include "modelinfo/modinf_header.h"
#include "modelinfo/modinf_items.h"
#include "modelinfo/rmat_record.h"

namespace zav::modelinfo {

// One record of MODEL or RMAT components, named in file order.
struct RecordDef {
  std::string_view id;     // "R19"
  std::string_view label;  // the reader's label, "-" for none
  std::string_view names;  // component names separated by blanks
};

namespace schema {

// Per trait, from MODEL(i).
inline constexpr RecordDef R19{
    "R19", "18",
    "trait_type trait_inp_no trait_name trait_rci mix_trait seq_trait mix_t_inp_no "
    "seq_t_inp_no mix_t_rci seq_t_rci subject_rci seq_rci subject seq l_cure"};
inline constexpr RecordDef R20{
    "R20", "19",
    "idelta wgt_inp_no wgt_name wgt_rci l_mixture mix_t_no mix_inp_no mix_name mix_rci"};
inline constexpr RecordDef R21{"R21", "20", "n_absorb"};
inline constexpr RecordDef R22{"R22", "21", "n_ef n_fixed n_random n_random_abs"};
inline constexpr RecordDef R23{"R23", "22", "n_reg n_dif_reg"};
inline constexpr RecordDef R24{"R24", "23", "n_f_reg n_f_o_reg n_f_n_reg n_r_n_reg"};
inline constexpr RecordDef R25{"R25", "24", "n_cat n_obs"};  // n_obs: the trait's records
inline constexpr RecordDef R26{"R26", "25", "a_ef_inp a_ef_name a_ef_rci"};
inline constexpr RecordDef R27{
    "R27", "26",
    "ef_inp ef_rci reduce intercept f_intercept r_intercept ef_coeff f_ef_coeff r_ef_coeff "
    "merge_prev"};
inline constexpr RecordDef R28{"R28", "27", "f_ef_inp f_ef_name f_ef_rci"};
inline constexpr RecordDef R29{"R29", "28", "r_ef_inp r_ef_name r_ef_rci"};
inline constexpr RecordDef R30{"R30", "29",
                               "reg_type reg_inp reg_mixture reg_name reg_rci n_times"};
inline constexpr RecordDef R31{"R31", "30", "reg_n_inp reg_name_n reg_n_rci reg_n_ef_no"};
inline constexpr RecordDef R32{"R32", "31", "reg_r_matno reg_n_level"};
inline constexpr RecordDef R33{"R33", "32", "r_ef_matno ass_rf"};
inline constexpr RecordDef R34{"R34", "-", "l_glmm"};
inline constexpr RecordDef R35{"R35", "-", "corr_fact offset_inp offset_rci"};
inline constexpr RecordDef R36{"R36", "-", "var_fn"};
inline constexpr RecordDef R37{"R37", "-", "link_fn"};
inline constexpr RecordDef R38{"R38", "-", "var_f"};
inline constexpr RecordDef R39{"R39", "-", "link_f"};
inline constexpr RecordDef R40{"R40", "-", "dlink_f"};
inline constexpr RecordDef R41{"R41", "-", "invlink_f"};
inline constexpr RecordDef R42{"R42", "-", "deviance"};
inline constexpr RecordDef R43{"R43", "-", "l_cens"};
inline constexpr RecordDef R44{"R44", "-", "cens_inp cens_rci int_max_inp int_max_rci"};

// Per entry, from RMAT(k).
inline constexpr RecordDef R45{"R45", "33", "n_cont n_rc n_traits n_random_id n_r_eff"};
inline constexpr RecordDef R46{"R46", "-", "type method l_ram ass_rf n_anim n_elem n_phg"};
inline constexpr RecordDef R47{"R47", "34a", "phg_list"};
inline constexpr RecordDef R48{"R48", "34",
                               "l_random_phg ran_factor file_format file_name ldet l_ldet"};
inline constexpr RecordDef R49{"R49", "35", "m_n_rr l_rr l_sol_pev"};
inline constexpr RecordDef R50{"R50", "36", "trait_no trait_inp"};
inline constexpr RecordDef R51{
    "R51", "-",
    "cont_rc cont_rc1 cont_t_no cont_lc cont_t_inp cont_t_rci cont_eff cont_eff_inp "
    "cont_eff_rci cont_rr_inp cont_rr_rci cont_id_name cont_t_name cont_rr_name cont_coeff "
    "cont_rr_eff"};
inline constexpr RecordDef R52{"R52", "37",
                               "reduce l_reduce r_eff r_eff_inp trait_blk_size trait_blk_start"};
inline constexpr RecordDef R53{"R53", "38", "n_rr"};
inline constexpr RecordDef R54{"R54", "40", "t_r_id_rci"};
inline constexpr RecordDef R55{"R55", "41", "random_id_inp intercept"};
inline constexpr RecordDef R56{"R56", "42", "r_id_rci"};
inline constexpr RecordDef R57{"R57", "43", "t_no"};
inline constexpr RecordDef R58{"R58", "44", "t_name"};
inline constexpr RecordDef R59{"R59", "45", "cov_mat p_cov_mat"};
inline constexpr RecordDef R60{"R60", "47", "l_rcov_zero n_isit"};
inline constexpr RecordDef R61{"R61", "48", "grp_inp grp_rci grp_name grp_nlev l_grp_prior"};
inline constexpr RecordDef R62{"R62", "46", "gif gdet"};
inline constexpr RecordDef R63{"R63", "49", "isit isit_c_num isit_n_obs"};
inline constexpr RecordDef R64{"R64", "50",
                               "hetgr_code hetgr_n_obs hetgr_nobs hetgr_cov_mat hetgr_l_pr"};
inline constexpr RecordDef R65{"R65", "51", "hetgr_rdet hetgr_riif"};
inline constexpr RecordDef R66{"R66", "52", "l_cv_rest"};
inline constexpr RecordDef R67{"R67", "53", "l_cor_rest"};
inline constexpr RecordDef R68{"R68", "54", "l_vratio_nom l_vratio_denon"};
inline constexpr RecordDef R69{"R69", "55", "l_vratio_mat_rest l_vratio_elem p_ratio"};

// All record kinds of a trait and of an entry, in file order (R62 stands
// before R60 in a file: it belongs to the random effects, R60 to R65 to
// the residual).
inline constexpr const RecordDef* kTraitRecords[] = {
    &R19, &R20, &R21, &R22, &R23, &R24, &R25, &R26, &R27, &R28, &R29, &R30, &R31,
    &R32, &R33, &R34, &R35, &R36, &R37, &R38, &R39, &R40, &R41, &R42, &R43, &R44};
inline constexpr const RecordDef* kEntryRecords[] = {
    &R45, &R46, &R47, &R48, &R49, &R50, &R51, &R52, &R53, &R54, &R55, &R56, &R57,
    &R58, &R59, &R62, &R60, &R61, &R63, &R64, &R65, &R66, &R67, &R68, &R69};

}  // namespace schema

// A fault of the program's own records against the layout (an unknown
// component name, an array whose size is not that of its counts): a
// message and exit 16. Each Io calls it from its layout_fault.
[[noreturn]] void modinf_layout_fault(RunContext& run, std::string_view record,
                                      std::string_view what);

namespace schema_detail {

template <class F>
void for_each_word(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) f(text.substr(i, j - i));
    i = j;
  }
}

// Value of one extent word: a number, NTRAIT, or a count component of rec.
template <class Rec>
bool count_value(Rec& rec, std::string_view word, std::int32_t NTRAIT, std::int64_t& value) {
  if (word == "NTRAIT") {
    value = NTRAIT;
    return true;
  }
  if (!word.empty() &&
      std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    value = std::stoll(std::string(word));
    return true;
  }
  bool found = false;
  for_each_component(rec, [&](const Component& c, const auto& m) {
    using M = std::remove_cvref_t<decltype(m)>;
    if constexpr (std::is_same_v<M, std::int32_t>) {
      if (!found && c.name == word) {
        value = m;
        found = true;
      }
    }
  });
  return found;
}

// Number of elements an extent such as "n_rc,n_rc" or "0:grp_nlev,NTRAIT,NTRAIT"
// gives for rec (negative counts count as 0; "0:n" has n+1 elements).
template <class Rec>
bool extent_elements(Rec& rec, std::string_view extent, std::int32_t NTRAIT, std::int64_t& n) {
  n = 1;
  std::size_t i = 0;
  while (i <= extent.size()) {
    std::size_t j = extent.find(',', i);
    if (j == std::string_view::npos) j = extent.size();
    std::string_view dim = extent.substr(i, j - i);
    const bool from_zero = dim.starts_with("0:");
    if (from_zero) dim.remove_prefix(2);
    std::int64_t v = 0;
    if (!count_value(rec, dim, NTRAIT, v)) return false;
    n *= nonneg(v) + (from_zero ? 1 : 0);
    i = j + 1;
  }
  return true;
}

}  // namespace schema_detail

// Checks that an array holds `expected` elements before it is transferred.
template <class Io>
void check_extent(Io& io, std::string_view record, std::string_view name, std::int64_t actual,
                  std::int64_t expected) {
  if (actual == expected) return;
  io.layout_fault(record, std::string(name) + " holds " + std::to_string(actual) +
                              " elements, its counts give " + std::to_string(expected));
}

// One record of header items.
template <class Io, class... T>
void header_record(Io& io, std::string_view id, std::string_view label, T&... values) {
  io.begin(id, label);
  (io.item(values), ...);
  io.end();
}

// One record of the components that def names, from rec.
template <class Io, class Rec>
void component_record(Io& io, const RecordDef& def, Rec& rec, std::int32_t NTRAIT) {
  io.begin(def.id, def.label);
  schema_detail::for_each_word(def.names, [&](std::string_view name) {
    bool found = false;
    for_each_component(rec, [&](const Component& c, auto& member) {
      if (found || c.name != name) return;
      found = true;
      using M = std::remove_cvref_t<decltype(member)>;
      if constexpr (items::is_array_v<M>) {
        std::int64_t want = 0;
        if (!schema_detail::extent_elements(rec, c.extent, NTRAIT, want)) {
          io.layout_fault(def.id, "no extent for " + std::string(name));
        }
        check_extent(io, def.id, name, member.size(), want);
      }
      io.item(member);
    });
    if (!found) io.layout_fault(def.id, "no component " + std::string(name));
  });
  io.end();
}

template <class Io>
void walk_trait(Io& io, ModelRecord& m) {
  using namespace schema;
  for (const RecordDef* d : {&R19, &R20, &R21, &R22, &R23, &R24, &R25})
    component_record(io, *d, m, 0);
  if constexpr (Io::kReading) io.allocate_trait(m);
  if (m.n_absorb > 0) {
    if constexpr (Io::kReading) io.allocate_absorbed(m);
    component_record(io, R26, m, 0);
  }
  for (const RecordDef* d : {&R27, &R28, &R29}) component_record(io, *d, m, 0);
  if (m.n_reg > 0) {
    for (const RecordDef* d : {&R30, &R31, &R32}) component_record(io, *d, m, 0);
  }
  for (const RecordDef* d : {&R33, &R34, &R35, &R36, &R37, &R38, &R39, &R40, &R41, &R42, &R43}) {
    component_record(io, *d, m, 0);
  }
  if (m.l_cens) component_record(io, R44, m, 0);
}

template <class Io>
void walk_entry(Io& io, RmatRecord& r, bool residual, std::int32_t NTRAIT) {
  using namespace schema;
  component_record(io, R45, r, NTRAIT);
  component_record(io, R46, r, NTRAIT);
  if constexpr (Io::kReading) io.allocate_phg(r);
  if (r.n_phg > 0) component_record(io, R47, r, NTRAIT);
  component_record(io, R48, r, NTRAIT);
  component_record(io, R49, r, NTRAIT);
  if constexpr (Io::kReading) io.rmat_alloc1(r);
  component_record(io, R50, r, NTRAIT);
  if (!residual) {
    if constexpr (Io::kReading) io.rmat_alloc2a(r);
    component_record(io, R51, r, NTRAIT);
  }
  if constexpr (Io::kReading) io.rmat_alloc2(r);
  if (!residual) {
    component_record(io, R52, r, NTRAIT);
    component_record(io, R53, r, NTRAIT);
  }
  if constexpr (Io::kReading) io.rmat_alloc4(r);
  if (!residual) {
    for (const RecordDef* d : {&R54, &R55, &R56}) component_record(io, *d, r, NTRAIT);
  }
  if constexpr (Io::kReading) io.rmat_alloc5(r);
  for (const RecordDef* d : {&R57, &R58, &R59}) component_record(io, *d, r, NTRAIT);
  if (!residual) {
    component_record(io, R62, r, NTRAIT);
  } else {
    if constexpr (Io::kReading) io.rmat_alloc6(r);
    component_record(io, R60, r, NTRAIT);
    component_record(io, R61, r, NTRAIT);
    if constexpr (Io::kReading) io.rmat_alloc7(r, NTRAIT);
    for (const RecordDef* d : {&R63, &R64, &R65}) component_record(io, *d, r, NTRAIT);
  }
  for (const RecordDef* d : {&R66, &R67, &R68, &R69}) component_record(io, *d, r, NTRAIT);
}

// The whole file, R00 to R76, in order.
template <class Io>
void walk_modinf(Io& io, ModinfHeader& h, ModelArray& MODEL, RmatArray& RMAT) {
  if constexpr (Io::kReading) {
    io.version_record(h.RUN_STAMP);
  } else {
    FixedText<1> version(kModinfVersion);
    FixedText<3> release(kModinfRelease);
    header_record(io, "R00", "0", version, release, h.RUN_STAMP);
  }
  header_record(io, "R01", "1", h.OPTIONAL_INPUT_FILE, h.DATA_FORMAT);
  header_record(io, "R02", "1a", h.L_RESIDUAL, h.RESIDUAL_FORMAT, h.L_SOLUTION);
  header_record(io, "R03", "2", h.ITASK, h.IMETHOD, h.ISCALE, h.IPRINT, h.MISSING_VALUE,
                h.DATA_COUNTS, h.NTHREADS, h.L_RESERVED);
  header_record(io, "R04", "3", h.MAXZHZ, h.IFSPWSP, h.GLM_MAXIT, h.GLM_CRIT, h.GLMM_MAXIT,
                h.GLMM_CRIT);
  header_record(io, "R05", "3", h.NTRAIT, h.NGaussTraits, h.NRightCensTraits, h.NCatTraits,
                h.NBinTraits);
  const std::int64_t nt = nonneg(h.NTRAIT);
  if constexpr (Io::kReading) io.allocate_after_r05(h);
  check_extent(io, "R06", "TraitIdWithWeight", h.TraitIdWithWeight.size(), nt);
  header_record(io, "R06", "4", h.N_CONT_TRAITS, h.N_DISC_TRAITS, h.N_WEIGHTED_TRAITS,
                h.TraitIdWithWeight);
  header_record(io, "R07", "5", h.MAX_N_ABSORB, h.IPRECOND);
  if (h.MAX_N_ABSORB > 0) {
    if constexpr (Io::kReading) io.allocate_after_r07(h);
    check_extent(io, "R08", "NABGR", h.NABGR.size(), h.MAX_N_ABSORB);
    check_extent(io, "R08", "MN_ABGR", h.MN_ABGR.size(), h.MAX_N_ABSORB);
    header_record(io, "R08", "5a", h.NABGR, h.MN_ABGR, h.ABGR_TAIL);
  }
  header_record(io, "R09", "5a", h.N_SEQ_SUBJECTS, h.MAX_SEQ_RECORDS);
  header_record(io, "R10", "6", h.MAX_N_EF, h.MAX_N_FIXED, h.MAX_N_RANDOM, h.MAX_N_REG);
  header_record(io, "R11", "33", h.NRANDOM, h.NRANDOM_NOABS);
  if constexpr (Io::kReading) io.allocate_after_r11(h);
  header_record(io, "R12", "7", h.N_COVARIABLES, h.IRESERVED1, h.NEQ_REG, h.N_RANDOM_COVARIABLES);
  header_record(io, "R13", "8", h.MAX_N_DIF_REG, h.N_REAL_USED);
  header_record(io, "R14", "9", h.n_fixed_levels, h.N_FIXED_EFFECTS);
  if constexpr (Io::kReading) io.allocate_after_r14(h);
  const std::int64_t nr = nonneg(h.NRANDOM);
  check_extent(io, "R15", "NLEV", h.NLEV.size(), nt * nonneg(h.MAX_N_EF));
  check_extent(io, "R15", "NRALEV", h.NRALEV.size(), nr);
  header_record(io, "R15", "11", h.NLEV, h.NRALEV, h.NEQ_RANDOM);
  header_record(io, "R16", "15", h.N_RCOV_ZERO);
  check_extent(io, "R17", "NORCOV", h.NORCOV.size(), nt * (nt + 1) / 2 * 2);
  header_record(io, "R17", "16", h.NORCOV);
  header_record(io, "R18", "17a", h.L_INTERVAL_CENS);

  if constexpr (Io::kReading) io.allocate_model(MODEL, h.NTRAIT);
  check_extent(io, "R19", "MODEL", MODEL.size(), nt);
  for (std::int64_t i = 1; i <= nt; ++i) walk_trait(io, MODEL(i));

  if constexpr (Io::kReading) io.allocate_rmat(RMAT, h.NRANDOM);
  const std::int64_t entries = nonneg(std::int64_t{h.NRANDOM} + 1);  // the last the residual
  check_extent(io, "R45", "RMAT", RMAT.size(), entries);
  for (std::int64_t k = 1; k <= entries; ++k) walk_entry(io, RMAT(k), k == entries, h.NTRAIT);

  std::int64_t max_cont = 0;
  for (std::int64_t k = 1; k <= entries; ++k)
    max_cont = std::max<std::int64_t>(max_cont, RMAT(k).n_cont);
  if constexpr (Io::kReading) io.allocate_offsets(h, max_cont);
  check_extent(io, "R70", "NBEGREG", h.NBEGREG.size(), nt * nonneg(h.MAX_N_REG));
  check_extent(io, "R70", "NBEGF", h.NBEGF.size(), nt * nonneg(h.MAX_N_EF));
  check_extent(io, "R70", "NBEGRA", h.NBEGRA.size(), entries);
  check_extent(io, "R70", "NBEGRAT", h.NBEGRAT.size(), max_cont * entries);
  header_record(io, "R70", "56", h.NBEGREG, h.NBEGF, h.NBEGRA, h.NBEGRAT);
  check_extent(io, "R71", "SPRE", h.SPRE.size(), nt);
  check_extent(io, "R71", "H2", h.H2.size(), nt);
  header_record(io, "R71", "57", h.SPRE, h.H2);
  header_record(io, "R72", "58", h.IRESERVED2, h.RRESERVED);
  header_record(io, "R73", "59", h.NI_RC, h.NR_RC);
  header_record(io, "R74", "60", h.L_TD_PTD, h.L_TD_PTD_PED, h.TD_PTD_EFFECT, h.TD_PTD_TYPE,
                h.TD_PTD_PAR1, h.TD_PTD_PAR2);
  header_record(io, "R75", "61", h.NSPEC_SOL);
  if (h.NSPEC_SOL > 0) {
    if constexpr (Io::kReading) io.allocate_solutions(h);
    check_extent(io, "R76", "SOL_CV%EQ_NO", h.SOL_CV_EQ_NO.size(), h.NSPEC_SOL);
    header_record(io, "R76", "62", h.SOL_CV_EQ_NO);
  }
}

}  // namespace zav::modelinfo
