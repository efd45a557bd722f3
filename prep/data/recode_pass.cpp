/*
 * Turns each input data record into a pair of output records, one of integers and one of reals, in
 * which class codes have become level numbers. layout_recoded_records fixes the position of every
 * item, start_recode_pass then sizes the buffers and builds the code lookups, and ZAVWDF runs the
 * record loop; the steps share one RecodePass and the buffers in DataPassState. Within the loop
 * the order matters: presence of the traits decides what is looked up, and scaling comes before
 * the reals are copied out. A record is written only after the next one has been read, because the
 * CURE model marks the last record of a subject. Input records without a present trait are checked
 * for their sequence but not written.
 */
#include "prep/data/recode_pass.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/fio/stream.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/process/stop.h"
#include "modelinfo/alloc_report.h"
#include "prep/core/listing.h"
#include "prep/core/value_helpers.h"
#include "prep/data/first_pass.h"

namespace zav::prep::data {

namespace {

using modelinfo::ModelRecord;
using modelinfo::RmatRecord;

// These types find a code in the factor's own tree through factor_index, which start_recode_pass
// builds for exactly these factors. A new type of this kind must be added here, or its first
// positive code that needs a lookup ends the run.
bool looks_up_levels(const RmatRecord& r) {
  return r.type == "I" || r.type == "SNP" || r.type == "COR" || r.type == "GREL";
}
// These types are looked up in the IDL trees by CODE_TREE instead, without a prebuilt index.
bool looks_up_ids(const RmatRecord& r) {
  return r.type == "PED" || r.type == "PGMIX" || r.type == "PGMIX_S" || r.type == "PGMIX_R" ||
         r.type == "DOM" || r.type == "ABS_QTL";
}

// Entries of zero or below stay as they are: a shift by 2 turns 0, 1, 3 into 0, 3, 5.
void shift(Array1<std::int32_t>& a, std::int32_t by) {
  for (auto& v : a)
    if (v > 0) v += by;
}

[[noreturn]] void stop_with(RunContext& run, const std::string& a, const std::string& b,
                            const std::string& c) {
  fatal_stop(run, a, b, c);
}

// The CURE model's subject and sequence of the current record.
struct CureState {
  // The columns refer to the input record; s and q hold the subject and sequence number last
  // accepted, against which cure_look_ahead compares the next record.
  bool active = false;
  std::int32_t subject_col = 0, seq_col = 0;
  std::int32_t s = 0, q = 0;
};

}  // namespace

// Positions 1 to N_ABSORB_MAX of the integer record hold the absorbed codes, so positions numbered
// from 1 must move behind them, or the level numbers would overwrite the codes that
// count_absorption_groups compares. Call it once, before ZAVWDF: each call adds the shift again.
void place_after_absorbed_codes(ModelState& ms) {
  const std::int32_t nabs = ms.N_ABSORB_MAX;
  if (nabs <= 0) return;
  for (std::int32_t t = 1; t <= ms.NTRAIT; ++t) {
    ModelRecord& m = ms.MODEL(t);
    shift(m.f_ef_rci, nabs);
    shift(m.r_ef_rci, nabs);
    shift(m.ef_rci, nabs);
  }
  for (std::int32_t k = 1; k <= ms.NRANDOM; ++k) {
    RmatRecord& r = ms.RMAT(k);
    shift(r.cont_eff_rci, nabs);
    shift(r.r_id_rci, nabs);
    shift(r.t_r_id_rci, nabs);
  }
}

// Integer record: absorbed codes, fixed levels, random IDs, residual group, CURE subject and
// sequence, censoring codes, then three trailing items. With 1 absorbed code, 3 fixed effects, 2
// IDs, a grouped residual, no CURE trait and one censored trait, the group is at 7, the censoring
// code at 8, and NI_RC is 11. Call it once, since the weights it adds raise N_WEIGHTED and a
// second call would add them again.
void layout_recoded_records(ModelState& ms, DataPassState& dp) {
  const std::int32_t NT = ms.NTRAIT;
  const std::int32_t nabs = std::max(ms.N_ABSORB_MAX, 0);
  std::int32_t nfix = 0, nrid = 0;
  for (std::int32_t t = 1; t <= NT; ++t) nfix += ms.MODEL(t).n_fixed;
  for (std::int32_t k = 1; k <= ms.NRANDOM + 1; ++k) nrid += ms.RMAT(k).n_random_id;
  const bool group = ms.RMAT(ms.NRANDOM + 1).type == "GROUP";
  bool cure = false;
  for (std::int32_t t = 1; t <= NT; ++t) cure = cure || ms.MODEL(t).trait_type == 7;

  // GLMM traits without a weight column carry a weight too, in trait order.
  std::int32_t nwgt = ms.N_WEIGHTED;
  // Insertion into a list kept in ascending trait order. With the list 1, 4 and t = 2, the 4 moves
  // from place 2 to place 3 and 2 takes place 2, giving 1, 2, 4. The list needs room for the added
  // entries.
  for (std::int32_t t = 1; t <= NT; ++t) {
    const ModelRecord& m = ms.MODEL(t);
    if (m.wgt_inp_no != 0 || !m.l_glmm) continue;
    std::int32_t at = nwgt + 1;
    while (at > 1 && ms.TraitIdWithWeight(at - 1) > t) {
      ms.TraitIdWithWeight(at) = ms.TraitIdWithWeight(at - 1);
      --at;
    }
    ms.TraitIdWithWeight(at) = t;
    ++nwgt;
  }
  ms.N_WEIGHTED = nwgt;
  dp.NWGT = nwgt;
  const std::int32_t ncov = ms.N_COV_VARS;
  // Set only after the list is complete, because an insertion moves the later weights. With 2
  // traits and 3 covariables the second weight is at 2 + 3 + 2 = 7.
  for (std::int32_t k = 1; k <= nwgt; ++k)
    ms.MODEL(ms.TraitIdWithWeight(k)).wgt_rci = NT + ncov + k;

  std::int32_t ni = nabs + nfix + nrid + (group ? 1 : 0);
  // All traits of type 7 share one pair of positions, so ni grows by 2 however many there are.
  if (cure) {
    for (std::int32_t t = 1; t <= NT; ++t) {
      if (ms.MODEL(t).trait_type != 7) continue;
      ms.MODEL(t).subject_rci = ni + 1;
      ms.MODEL(t).seq_rci = ni + 2;
    }
    ni += 2;
  }
  for (std::int32_t t = 1; t <= NT; ++t)
    if (ms.MODEL(t).l_cens) ms.MODEL(t).cens_rci = ++ni;
  // The last three places take the trait pattern, the level of that pattern and the input record
  // number, which complete_output_records addresses backwards from NI_RC.
  dp.NI_RC = ni + 3;

  // Real record: covariables, observations, weights, offsets, then the int_max values.
  // complete_output_records fills it with a running position, so the order and the conditions of
  // the two loops below must stay the same there.
  std::int32_t nr = ncov + NT + nwgt;
  for (std::int32_t t = 1; t <= NT; ++t) {
    ModelRecord& m = ms.MODEL(t);
    if (m.l_glmm && m.offset_inp > 0) m.offset_rci = ++nr;
  }
  for (std::int32_t t = 1; t <= NT; ++t) {
    ModelRecord& m = ms.MODEL(t);
    if (m.l_cens && m.int_max_inp > 0) m.int_max_rci = ++nr;
  }
  dp.NR_RC = nr;
}

namespace {

// The recoding pass's state, from its set-up to its end.
struct RecodePass {
  RunContext& run;
  ModelState& ms;
  WorkArrays& w;
  ModelDims& dims;
  DataPassState& dp;
  // ZAVWDF sets the values down to the residual group's position; the CURE positions, record
  // lengths and ncov are valid only after layout_recoded_records has run.
  std::int32_t ISCALE = 0, IPRINT = 0;
  std::int32_t NT = 0, NI = 0, NR = 0, NRANDOM = 0, nabs = 0, grp_rci = 0;
  RmatRecord& residual;
  bool group = false;
  CureState cure{};
  std::int32_t seq_rci = 0, subject_rci = 0, NI_RC = 0, NR_RC = 0, ncov = 0;
  // Factors' ID columns and the traits that read them.
  Array1<std::vector<std::uint32_t>> id_traits{};
  // The out-of-range counts belong to the first pass.
  Array1<std::int32_t> ni_oor{}, nr_oor{};
  // Set once the scaling heading has been listed, so that it appears once per pass.
  bool scaled_note = false;
};

// The level numbered for `code` in a tree, 0 when the code is not in it.
std::int32_t level_of(const WorkArrays& w, const TreeIndex& index, std::int32_t code) {
  // A code that is not found gives 0 without a message, and that 0 goes into the output record.
  const std::int32_t row = index.find(code);
  return row > 0 ? w.IFL(4, row) : 0;
}

// 1-2. Counters, absorbed columns, layout, the output records, the record
// files and the indexes of the numbered trees.
void start_recode_pass(RecodePass& x) {
  // The layout must come before IOUT and ROUT are sized, and the trees must be numbered by now,
  // since the indexes and the levels are read from them.
  RunContext& run = x.run;
  ModelState& ms = x.ms;
  DataPassState& dp = x.dp;
  const std::int32_t NT = x.NT, nabs = x.nabs;
  RmatRecord& residual = x.residual;
  dp.N_SEQ_SUBJ = 0;
  dp.MAX_SEQ_REC = 0;
  dp.NREC_RC = 0;
  // The arrays sized by the model and the data report exhausted memory and
  // end the run (exit 16).
  auto sized = [&](std::string_view name, std::int64_t count, auto&& alloc) {
    modelinfo::alloc_or_report(run, "ZAVWDF", name, count, alloc);
  };
  dp.ID_ABSO.assign(nabs, 0);
  for (auto* a : {&dp.SABSGR, &dp.NABGR, &dp.N_ABGR, &dp.MN_ABGR}) a->assign(nabs, 0);
  // Only a trait that absorbs the full number of effects supplies the input columns; when several
  // do, the last one counts.
  for (std::int32_t t = 1; t <= NT; ++t)
    if (nabs > 0 && ms.MODEL(t).n_absorb == nabs)
      for (std::int32_t k = 1; k <= nabs; ++k) dp.ID_ABSO(k) = ms.MODEL(t).a_ef_inp(k);
  // An ungrouped residual still needs one group, because residual_group then returns 1 for every
  // record.
  const std::int32_t ngrp = std::max(residual.grp_nlev, 1);
  // The count is formed in 64 bits, so that the product cannot overflow before the allocation is
  // tried.
  sized("HET_NOBS,(rmat(nramat+1)%grp_nlev+1)*nt*nt", (std::int64_t{ngrp} + 1) * NT * NT, [&] {
    residual.hetgr_nobs.assign({ngrp + 1, NT, NT}, {0, 1, 1}, 0);
  });
  for (std::int32_t t = 1; t <= NT && !x.cure.active; ++t) {
    const ModelRecord& m = ms.MODEL(t);
    if (m.trait_type == 7) {
      x.cure.active = true;
      x.cure.subject_col = m.subject;
      x.cure.seq_col = m.seq;
    }
  }
  layout_recoded_records(ms, dp);
  // Any trait of type 7 will do here, as the layout gave them all the same positions.
  for (std::int32_t t = 1; t <= NT; ++t)
    if (ms.MODEL(t).trait_type == 7) {
      x.subject_rci = ms.MODEL(t).subject_rci;
      x.seq_rci = ms.MODEL(t).seq_rci;
    }
  x.NI_RC = dp.NI_RC;
  x.NR_RC = dp.NR_RC;
  x.ncov = ms.N_COV_VARS;
  const std::int32_t NI_RC = x.NI_RC, NR_RC = x.NR_RC;
  sized("IOUT", NI_RC, [&] { dp.IOUT.assign(NI_RC, 0); });
  sized("IOUT", NR_RC, [&] { dp.ROUT.assign(NR_RC, 0.0f); });

  // The record files are normally connected when the run opens its files.
  for (auto [u, name] : {std::pair{unit::kRcdataI, unit::file::kRcdataI},
                         std::pair{unit::kRcdataR, unit::file::kRcdataR}}) {
    // A unit that is already connected is used as it stands; otherwise Replace discards an
    // existing file of that name.
    if (fio::is_open(u)) continue;
    const fio::IoStatus st = fio::open(u, {.file = name,
                                           .status = fio::Status::Replace,
                                           .form = fio::Form::Unformatted,
                                           .access = fio::Access::Stream,
                                           .result = true});
    if (!st.ok()) {
      fatal_stop(run, "ZAV1", "Error opening internal work files", name, st.code);
    }
  }

  // Indexes of the numbered trees, built from the trees as they stand now.
  dp.fixed_index.assign(NT, std::max(ms.MAX_N_FIXED, 0));
  for (std::int32_t t = 1; t <= NT; ++t)
    for (std::int32_t j = 1; j <= ms.MODEL(t).n_fixed; ++j)
      dp.fixed_index(t, j).build(x.w, x.dims.IFT(t, j));
  dp.factor_index.assign(x.NRANDOM);
  for (std::int32_t k = 1; k <= x.NRANDOM; ++k)
    if (looks_up_levels(ms.RMAT(k))) dp.factor_index(k).build(x.w, x.dims.ITOPR(k));
  dp.group_index.build(x.w, dp.ITOPGRP);
  dp.pattern_index.build(x.w, x.dims.ITOPRES(1));

  // Element i - 1 of a factor's list belongs to its ID column i. The masks are tested against the
  // bits from present_traits, so both must put trait t at bit t - 1.
  x.id_traits.assign(x.NRANDOM);
  for (std::int32_t k = 1; k <= x.NRANDOM; ++k)
    for (std::int32_t i = 1; i <= ms.RMAT(k).n_random_id; ++i)
      x.id_traits(k).push_back(id_column_traits(ms.RMAT(k), i));

  sized("NI_OOR", std::int64_t{x.NI} + 1, [&] { x.ni_oor.assign(x.NI + 1, 0, 0); });
  sized("NR_OOR", x.NR, [&] { x.nr_oor.assign(x.NR, 0); });
}

// The next input record, its text converted or its reals checked.
int read_input_record(RecodePass& x) {
  // Conversion and checks run only after a successful read. Their out-of-range counts go to this
  // pass's own arrays, which leaves those of the first pass unchanged.
  DataPassState& dp = x.dp;
  const int s = dp.files.read(dp.rec, x.NI, x.NR);
  if (s == kReadOk && dp.files.ascii())
    convert_text_record(dp.rec, x.NI, x.NR, dp.MISSING_CODE, x.ni_oor, x.nr_oor);
  else if (s == kReadOk)
    check_binary_reals(dp.rec, x.NR, dp.MISSING_CODE, x.nr_oor);
  return s;
}

// 3-4. The first record and the CURE start; false when there is none.
bool read_first_record(RecodePass& x, int& status) {
  // A failed first read is only logged here; ZAVWDF skips its loop and ends the run after the
  // closing steps.
  x.dp.rec.clear();
  status = read_input_record(x);
  if (status != kReadOk)
    RUN_LOG(x.run, "ERROR - Readng the first observation in the data file", "", "", status);
  const bool any_record = status == kReadOk;
  bool with_cure = false;
  for (std::int32_t t = 1; t <= x.NT; ++t) with_cure = with_cure || x.ms.MODEL(t).l_cure;
  // The first record has no predecessor for cure_look_ahead to check it against, so its sequence
  // number is tested here and it opens the count of subjects.
  if (any_record && with_cure) {
    const auto& I = x.dp.rec.IINP;
    x.cure.s = I(x.cure.subject_col);
    x.cure.q = I(x.cure.seq_col);
    x.dp.N_SEQ_SUBJ = 1;
    if (x.cure.q != 1)
      stop_with(x.run, "ERROR -  In data for a 'CURE' model",
                "Sequence variable on first record is not 1", "");
  }
  return any_record;
}

// 1-2. The record's residual group; all_out when its code is not a level.
std::int32_t residual_group(RecodePass& x, bool& all_out) {
  // Codes of zero or below are not looked up and count as no level. When all_out is set the
  // returned 1 is not used, because present_traits then marks every trait absent and the record is
  // not written.
  DataPassState& dp = x.dp;
  std::int32_t g = 1;
  all_out = false;
  if (x.group) {
    const std::int32_t code = dp.rec.IINP(x.residual.grp_inp);
    const std::int32_t row = code > 0 ? dp.group_index.find(code) : 0;
    if (row > 0) {
      g = x.w.IFL(4, row);
      dp.IOUT(x.grp_rci) = g;
    } else {
      all_out = true;
    }
  }
  return g;
}

// 3. Presence and deletion, without the first pass's counters: the bits of
// the traits present (trait t at bit t - 1); any, whether a trait is.
std::uint32_t present_traits(RecodePass& x, bool all_out, bool& any) {
  // KF(t) is 0 for a present trait and 1 for one left out. Traits 1 and 3 present give 1 + 4 = 5.
  // The mask has 32 bits, so NT must not exceed 32.
  DataPassState& dp = x.dp;
  const auto& I = dp.rec.IINP;
  const auto& F = dp.rec.FINP;
  if (all_out) {
    for (std::int32_t m = 1; m <= x.NR; ++m) dp.L_FINP_MIS(m) = F(m) > dp.MISSING_CODE;
    for (std::int32_t t = 1; t <= x.NT; ++t) dp.KF(t) = 1;
  } else {
    mark_present_traits(x.ms, dp, false);
  }
  // The absorbed codes are copied as read, not as level numbers, because count_absorption_groups
  // checks their sort order.
  for (std::int32_t k = 1; k <= x.nabs; ++k) dp.IOUT(k) = I(dp.ID_ABSO(k));
  any = false;
  std::uint32_t present = 0;
  for (std::int32_t t = 1; t <= x.NT; ++t) {
    // Deletion can only take a trait away; one already marked absent is not brought back.
    if (deletion_reasons(x.ms.MODEL(t), dp) > 0) dp.KF(t) = 1;
    if (dp.KF(t) == 0) {
      any = true;
      present |= std::uint32_t{1} << (t - 1);
    }
  }
  return present;
}

// 5-7. Levels of the fixed effects, censoring codes and the IDs of the
// random factors.
void recode_levels_and_ids(RecodePass& x, std::uint32_t present) {
  ModelState& ms = x.ms;
  DataPassState& dp = x.dp;
  WorkArrays& w = x.w;
  const auto& I = dp.rec.IINP;
  // A fixed effect of an absent trait is written as 0, whatever its code.
  for (std::int32_t t = 1; t <= x.NT; ++t) {
    const ModelRecord& m = ms.MODEL(t);
    for (std::int32_t j = 1; j <= m.n_fixed; ++j) {
      dp.IOUT(m.f_ef_rci(j)) =
          dp.KF(t) == 0 ? level_of(w, dp.fixed_index(t, j), I(m.ef_inp(j))) : 0;
    }
  }
  for (std::int32_t t = 1; t <= x.NT; ++t)
    if (ms.MODEL(t).l_cens) dp.IOUT(ms.MODEL(t).cens_rci) = I(ms.MODEL(t).cens_inp);
  for (std::int32_t k = 1; k <= x.NRANDOM; ++k) {
    const RmatRecord& f = ms.RMAT(k);
    // Once a column read by a present trait has been looked up, the factor's later columns are
    // looked up too, whichever traits read them. With masks 1, 2, 4 and only trait 2 present (mask
    // 2), column 1 keeps the 0 from the start of the record, while columns 2 and 3 are looked up
    // if their codes are positive.
    bool looked_up = false;
    for (std::int32_t i = 1; i <= f.n_random_id; ++i) {
      const std::int32_t code = I(f.random_id_inp(i));
      if (code <= 0 || !(looked_up || (x.id_traits(k)[i - 1] & present) != 0)) continue;
      looked_up = true;
      std::int32_t value = 0;
      if (looks_up_levels(f)) {
        value = level_of(w, dp.factor_index(k), code);
      } else if (looks_up_ids(f)) {
        // DOM and ABS_QTL factors take their IDs from the tree of the factor named in ass_rf; the
        // other types have a tree of their own.
        const std::int32_t owner = (f.type == "DOM" || f.type == "ABS_QTL") ? f.ass_rf : k;
        // The root and the used length are passed as local copies, so ITOPA and IDL_USED keep
        // their values.
        std::int32_t root = x.dims.ITOPA(owner), flag = 0, used = w.IDL_USED;
        const std::int32_t row = CODE_TREE(code, root, 0, w.IDL, kIdlLinkOffset, w.MDL,
                                           kIdlRowLength, kTreeFind, used, flag);
        value = row > 0 ? w.IDL(4, row) : 0;
      } else {
        // An unknown type is noticed only here, at the first positive code that needs a lookup.
        stop_with(x.run, "Unknown variance structure type: " + std::string(f.type.trimmed()),
                  "Known types are: I, PED, COR, DOM, ABS_QTL, PGMIX and GREL", "");
      }
      dp.IOUT(f.r_id_rci(i)) = value;
    }
  }
}

// 11. Absorption groups: counted, and the data must come sorted by them.
void count_absorption_groups(RecodePass& x, std::int32_t r) {
  // Per absorbed column, SABSGR is the last code, N_ABGR the length of its current run, NABGR the
  // number of groups and MN_ABGR the longest run. Codes 5, 5, 7 give two groups; at the 7 the
  // finished run of 2 enters MN_ABGR and N_ABGR restarts at 1. The last run has no successor, so
  // ZAVWDF adds it after the loop. Each column is compared with its own last code alone and must
  // not decrease over the records that reach this point.
  DataPassState& dp = x.dp;
  const std::int32_t nabs = x.nabs;
  if (nabs <= 0) return;
  bool unsorted = false;
  for (std::int32_t k = nabs; k >= 1; --k) {
    const std::int32_t c = dp.IOUT(k), s = dp.SABSGR(k);
    if (c == s) {
      ++dp.N_ABGR(k);
    } else {
      ++dp.NABGR(k);
      dp.MN_ABGR(k) = std::max(dp.MN_ABGR(k), dp.N_ABGR(k));
      dp.N_ABGR(k) = 1;
      // The column's stored code is kept when the new one is smaller, so that the messages below
      // can show both.
      if (c < s) {
        unsorted = true;
      } else {
        dp.SABSGR(k) = c;
      }
    }
  }
  if (unsorted) {
    RunContext& run = x.run;
    listing_line(run, "Problem: Data not sorted by absorption groups");
    listing_values(run, "   Last absorption group= ", dp.SABSGR.data(), nabs);
    listing_values(run, "Current absorption group= ", dp.IOUT.data(), nabs);
    listing_line(run, "      Observation number= ", r);
    listing_line(run, "Integer input for current observation:");
    listing_values(run, " : ", dp.rec.IINP.data(), x.NI + 1);
    stop_with(run, "Data not sorted by absorption groups", "Observation no.: " + INT_TO_TEXT(r),
              "Code previous obs.: " + INT_TO_TEXT(dp.SABSGR(1)) +
                  " this obs.: " + INT_TO_TEXT(dp.IOUT(1)));
  }
}

// 12. Observations scaled by the residual standard deviations.
void scale_observations(RecodePass& x) {
  if (x.ISCALE != 1) return;
  if (!x.scaled_note) {
    for (int i = 0; i < 5; ++i) listing_line(x.run, "");
    listing_line(x.run, "Data has been Scaled by residual SD");
    x.scaled_note = true;
  }
  // The value is changed in the input record itself, so this must run before
  // complete_output_records copies it, and the listed real input shows scaled values too. An
  // observation of 6 with SPRE 2 becomes 3. SPRE must not be zero for a present trait.
  for (std::int32_t t = 1; t <= x.NT; ++t) {
    if (x.dp.KF(t) != 0) continue;
    float& y = x.dp.rec.FINP(x.ms.MODEL(t).trait_inp_no);
    y = static_cast<float>(static_cast<double>(y) / x.ms.SPRE(t));
  }
}

// 13. Residual counts, trailer of the integer record, the real record.
void complete_output_records(RecodePass& x, std::int32_t g, std::int32_t p, std::int32_t r) {
  ModelState& ms = x.ms;
  DataPassState& dp = x.dp;
  const std::int32_t NT = x.NT, NI_RC = x.NI_RC;
  const auto& F = dp.rec.FINP;
  // Counts ordered pairs, a trait with itself included: with traits 1 and 2 present and no zero
  // covariance, the cells (1,1), (1,2), (2,1) and (2,2) of group g each grow by one.
  for (std::int32_t t = 1; t <= NT; ++t) {
    if (dp.KF(t) != 0) continue;
    for (std::int32_t j = 1; j <= NT; ++j)
      if (dp.KF(j) == 0 && !x.residual.l_rcov_zero(t, j)) ++x.residual.hetgr_nobs(g, t, j);
  }
  // x.cure still describes the current record here; cure_look_ahead moves it to the next one
  // afterwards and may negate the stored sequence number.
  if (x.cure.active) {
    dp.IOUT(x.subject_rci) = x.cure.s;
    dp.IOUT(x.seq_rci) = x.cure.q;
  }
  dp.IOUT(NI_RC - 2) = p;
  dp.IOUT(NI_RC - 1) = level_of(x.w, dp.pattern_index, p);
  dp.IOUT(NI_RC) = r;
  // The blocks follow the order of layout_recoded_records. Every position is written for each
  // record, so ROUT needs no clearing between records. Observations of absent traits are copied as
  // well; the pattern in the integer record tells which ones count.
  std::int32_t pos = 0;
  for (std::int32_t k = 1; k <= x.ncov; ++k) dp.ROUT(++pos) = F(ms.ColRegInInpAllTraitsHelp(k));
  for (std::int32_t t = 1; t <= NT; ++t) dp.ROUT(++pos) = F(ms.MODEL(t).trait_inp_no);
  for (std::int32_t k = 1; k <= dp.NWGT; ++k) {
    const ModelRecord& m = ms.MODEL(ms.TraitIdWithWeight(k));
    // A missing weight, or a GLMM trait without a weight column, gets weight 1.
    const bool has = m.wgt_inp_no > 0 && IS_MISSING(F(m.wgt_inp_no)) == 0;
    dp.ROUT(++pos) = has ? F(m.wgt_inp_no) : 1.0f;
  }
  for (std::int32_t t = 1; t <= NT; ++t)
    if (ms.MODEL(t).l_glmm && ms.MODEL(t).offset_inp > 0)
      dp.ROUT(++pos) = F(ms.MODEL(t).offset_inp);
  for (std::int32_t t = 1; t <= NT; ++t)
    if (ms.MODEL(t).l_cens && ms.MODEL(t).int_max_inp > 0)
      dp.ROUT(++pos) = F(ms.MODEL(t).int_max_inp);
}

// 15. CURE look-ahead: the next record (read with `status`) continues the
// subject's sequence or starts the next subject's at 1.
void cure_look_ahead(RecodePass& x, int status, std::int32_t p, std::int32_t r) {
  // The last record of a subject is marked by a negative sequence number: sequences 1, 2, 3
  // followed by a new subject are written as 1, 2, -3. This is why it runs after the next read and
  // before the write. With p = 0 the record is not written and nothing is marked.
  CureState& cure = x.cure;
  DataPassState& dp = x.dp;
  RunContext& run = x.run;
  if (!cure.active) return;
  const std::string at = "Obs. no. : " + INT_TO_TEXT(r);
  // There is no next record, so the current one closes its subject, and the longest sequence is
  // brought up to date.
  if (status != kReadOk) {
    if (p > 0) dp.IOUT(x.seq_rci) = -dp.IOUT(x.seq_rci);
    dp.MAX_SEQ_REC = std::max(dp.MAX_SEQ_REC, cure.q);
    return;
  }
  const auto& I = dp.rec.IINP;
  const std::int32_t s2 = I(cure.subject_col), q2 = I(cure.seq_col);
  if (s2 == cure.s && q2 == cure.q + 1) {
    cure.q = q2;
    // KF still belongs to the current record, which has just proved not to be the subject's last.
    // The message therefore gives q2 - 1, the current record's sequence number.
    for (std::int32_t t = 1; t <= x.NT; ++t)
      if (x.ms.MODEL(t).trait_type == 8 && dp.KF(t) == 0)
        stop_with(run, "The mixture trait for a CURE model must be missing for all",
                  "but the last observation in a sequence within a subject",
                  at + ", current subject: " + INT_TO_TEXT(cure.s) +
                      ", current sequence no. : " + INT_TO_TEXT(q2 - 1));
  } else if (s2 == cure.s) {
    stop_with(run, "Data for a CURE model must be in sequence", at,
              "Current subject: " + INT_TO_TEXT(cure.s) + ", sequence on. on previous obs. :" +
                  INT_TO_TEXT(cure.q) + ", sequence no. on current obs. : " + INT_TO_TEXT(q2));
  } else {
    if (p > 0) dp.IOUT(x.seq_rci) = -dp.IOUT(x.seq_rci);
    dp.MAX_SEQ_REC = std::max(dp.MAX_SEQ_REC, cure.q);
    ++dp.N_SEQ_SUBJ;
    // The text is built before s and q are overwritten, as it must name the old subject and its
    // last sequence number.
    const std::string detail = "Current subject: " + INT_TO_TEXT(cure.s) +
                               ", sequence on. on previous obs. :" + INT_TO_TEXT(cure.q) +
                               ", sequence no. on current obs. : " + INT_TO_TEXT(q2);
    cure.s = s2;
    cure.q = q2;
    if (q2 != 1)
      stop_with(run, "Data for a CURE model must be in sequence and start with 1 within subject",
                at, detail);
  }
}

// 16. Write the record (input record r), the first ten listed at print
// level 2.
void write_recoded_record(RecodePass& x, std::int32_t r) {
  // The input buffers already hold the next record, so the listing takes the input from the
  // IINP_PREV and FINP_PREV copies. IOUT and ROUT still belong to record r.
  RunContext& run = x.run;
  DataPassState& dp = x.dp;
  if (x.IPRINT >= 2 && dp.NREC_RC == 0) {
    BANNER(run);
    listing_line(run, "Listing of first 10 records on RCDATA");
  }
  // Both files get one record per call, so that record n of one belongs to record n of the other.
  // Their number, NREC_RC, falls behind r as soon as an input record is skipped.
  if (!fio::write_stream(unit::kRcdataI, dp.IOUT).ok() ||
      !fio::write_stream(unit::kRcdataR, dp.ROUT).ok())
    stop_with(run, "Error writing the recoded data files RCDATA_I and RCDATA_R",
              "Record no.: " + INT_TO_TEXT(dp.NREC_RC + 1), "");
  ++dp.NREC_RC;
  if (x.IPRINT >= 2 && dp.NREC_RC <= 10) {
    const std::int32_t ncov = x.ncov, NT = x.NT;
    listing_line(run, "");
    listing_line(run, "Obs in RCDATA = ", dp.NREC_RC);
    listing_line(run, "Obs in ZAVINP = ", r);
    listing_values(run, "Integer input", dp.rec.IINP_PREV.data(), x.NI + 1);
    listing_values(run, "Integer output", dp.IOUT.data(), x.NI_RC);
    listing_values(run, "Real input", dp.rec.FINP_PREV.data(), x.NR);
    listing_values(run, "Covariables", dp.ROUT.data(), ncov);
    listing_values(run, "Dependent variables", dp.ROUT.data() + ncov, NT);
    listing_values(run, "Weights", dp.ROUT.data() + ncov + NT, dp.NWGT);
  }
}

}  // namespace

// Expects numbered trees and positions already moved behind the absorbed codes.
void ZAVWDF(RunContext& run, ModelState& ms, WorkArrays& w, ModelDims& dims, DataPassState& dp,
            std::int32_t ISCALE, std::int32_t IPRINT) {
  RecodePass x{.run = run,
               .ms = ms,
               .w = w,
               .dims = dims,
               .dp = dp,
               .ISCALE = ISCALE,
               .IPRINT = IPRINT,
               .NT = ms.NTRAIT,
               .NI = dp.NI,
               .NR = dp.NR,
               .NRANDOM = ms.NRANDOM,
               .nabs = std::max(ms.N_ABSORB_MAX, 0),
               .residual = ms.RMAT(ms.NRANDOM + 1)};
  x.group = x.residual.type == "GROUP";
  std::int32_t nfix = 0, nrid = 0;
  for (std::int32_t t = 1; t <= x.NT; ++t) nfix += ms.MODEL(t).n_fixed;
  for (std::int32_t k = 1; k <= x.NRANDOM + 1; ++k) nrid += ms.RMAT(k).n_random_id;
  // Must equal the place that layout_recoded_records leaves for the group, straight after the IDs:
  // 1 absorbed code, 3 fixed effects and 2 IDs give 7.
  x.grp_rci = x.nabs + nfix + nrid + 1;
  start_recode_pass(x);

  int status = kReadOk;
  const bool any_record = read_first_record(x, status);
  // r counts input records, skipped ones included, and is the number stored in the output record
  // and named in the messages.
  for (std::int32_t r = 1; status == kReadOk; ++r) {
    // Clearing matters because IDs that are not looked up are left untouched and would otherwise
    // keep the previous record's levels.
    dp.IOUT.fill(0);
    bool all_out = false;
    const std::int32_t g = residual_group(x, all_out);
    bool any = false;
    const std::uint32_t present = present_traits(x, all_out, any);
    std::int32_t p = 0;
    // Without a present trait p stays 0, which keeps the record out of the files and out of the
    // group counts; the CURE check below still sees it.
    if (any) {
      recode_levels_and_ids(x, present);
      p = trait_pattern(dp.KF, x.NT);
      count_absorption_groups(x, r);
      scale_observations(x);
      complete_output_records(x, g, p, r);
    }
    // 14. Keep the current record, read the next one.
    std::copy(dp.rec.IINP.begin(), dp.rec.IINP.end(), dp.rec.IINP_PREV.begin());
    std::copy(dp.rec.FINP.begin(), dp.rec.FINP.end(), dp.rec.FINP_PREV.begin());
    // Overwrites the input record, so the copies above must be complete; from here on only IOUT,
    // ROUT, KF and the copies describe record r.
    status = read_input_record(x);
    cure_look_ahead(x, status, p, r);
    if (p > 0) write_recoded_record(x, r);
  }

  // 6. End of the pass.
  for (std::int32_t k = 1; k <= x.nabs; ++k) dp.MN_ABGR(k) = std::max(dp.MN_ABGR(k), dp.N_ABGR(k));
  if (IPRINT == 2) {
    listing_line(run, "");
    listing_line(run, "");
  }
  if (!any_record) stop_with(run, "Input data set not found", "", "");
  // The record files are complete here: closing them shows a failed write.
  const bool closed_i = fio::close(unit::kRcdataI).ok();
  // Both files are closed before either result is tested, so a failure on the first does not leave
  // the second open.
  const bool closed_r = fio::close(unit::kRcdataR).ok();
  if (!closed_i || !closed_r)
    stop_with(run, "Error writing the recoded data files RCDATA_I and RCDATA_R",
              "The files are incomplete", "");
}

}  // namespace zav::prep::data
