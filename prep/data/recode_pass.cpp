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

bool looks_up_levels(const RmatRecord& r) {
  return r.type == "I" || r.type == "SNP" || r.type == "COR" || r.type == "GREL";
}
bool looks_up_ids(const RmatRecord& r) {
  return r.type == "PED" || r.type == "PGMIX" || r.type == "PGMIX_S" || r.type == "PGMIX_R" ||
         r.type == "DOM" || r.type == "ABS_QTL";
}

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
  bool active = false;
  std::int32_t subject_col = 0, seq_col = 0;
  std::int32_t s = 0, q = 0;
};

}  // namespace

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
  for (std::int32_t k = 1; k <= nwgt; ++k)
    ms.MODEL(ms.TraitIdWithWeight(k)).wgt_rci = NT + ncov + k;

  std::int32_t ni = nabs + nfix + nrid + (group ? 1 : 0);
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
  dp.NI_RC = ni + 3;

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

void ZAVWDF(RunContext& run, ModelState& ms, WorkArrays& w, ModelDims& dims, DataPassState& dp,
            std::int32_t ISCALE, std::int32_t IPRINT) {
  const std::int32_t NT = ms.NTRAIT, NI = dp.NI, NR = dp.NR, NRANDOM = ms.NRANDOM;
  const std::int32_t nabs = std::max(ms.N_ABSORB_MAX, 0);
  RmatRecord& residual = ms.RMAT(NRANDOM + 1);
  const bool group = residual.type == "GROUP";
  std::int32_t nfix = 0, nrid = 0;
  for (std::int32_t t = 1; t <= NT; ++t) nfix += ms.MODEL(t).n_fixed;
  for (std::int32_t k = 1; k <= NRANDOM + 1; ++k) nrid += ms.RMAT(k).n_random_id;
  const std::int32_t grp_rci = nabs + nfix + nrid + 1;

  // 1-2. Counters, absorbed columns, layout.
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
  for (std::int32_t t = 1; t <= NT; ++t)
    if (nabs > 0 && ms.MODEL(t).n_absorb == nabs)
      for (std::int32_t k = 1; k <= nabs; ++k) dp.ID_ABSO(k) = ms.MODEL(t).a_ef_inp(k);
  const std::int32_t ngrp = std::max(residual.grp_nlev, 1);
  sized("HET_NOBS,(rmat(nramat+1)%grp_nlev+1)*nt*nt", (std::int64_t{ngrp} + 1) * NT * NT, [&] {
    residual.hetgr_nobs.assign({ngrp + 1, NT, NT}, {0, 1, 1}, 0);
  });
  CureState cure;
  for (std::int32_t t = 1; t <= NT && !cure.active; ++t) {
    const ModelRecord& m = ms.MODEL(t);
    if (m.trait_type == 7) {
      cure.active = true;
      cure.subject_col = m.subject;
      cure.seq_col = m.seq;
    }
  }
  layout_recoded_records(ms, dp);
  std::int32_t seq_rci = 0, subject_rci = 0;
  for (std::int32_t t = 1; t <= NT; ++t)
    if (ms.MODEL(t).trait_type == 7) {
      subject_rci = ms.MODEL(t).subject_rci;
      seq_rci = ms.MODEL(t).seq_rci;
    }
  const std::int32_t NI_RC = dp.NI_RC, NR_RC = dp.NR_RC, ncov = ms.N_COV_VARS;
  sized("IOUT", NI_RC, [&] { dp.IOUT.assign(NI_RC, 0); });
  sized("IOUT", NR_RC, [&] { dp.ROUT.assign(NR_RC, 0.0f); });

  // The record files are normally connected when the run opens its files.
  for (auto [u, name] : {std::pair{unit::kRcdataI, unit::file::kRcdataI},
                         std::pair{unit::kRcdataR, unit::file::kRcdataR}}) {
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
      dp.fixed_index(t, j).build(w, dims.IFT(t, j));
  dp.factor_index.assign(NRANDOM);
  for (std::int32_t k = 1; k <= NRANDOM; ++k)
    if (looks_up_levels(ms.RMAT(k))) dp.factor_index(k).build(w, dims.ITOPR(k));
  dp.group_index.build(w, dp.ITOPGRP);
  dp.pattern_index.build(w, dims.ITOPRES(1));
  auto level = [&](const TreeIndex& index, std::int32_t code) {
    const std::int32_t row = index.find(code);
    return row > 0 ? w.IFL(4, row) : 0;
  };

  // Factors' ID columns and the traits that read them.
  Array1<std::vector<std::uint32_t>> id_traits(NRANDOM);
  for (std::int32_t k = 1; k <= NRANDOM; ++k)
    for (std::int32_t i = 1; i <= ms.RMAT(k).n_random_id; ++i)
      id_traits(k).push_back(id_column_traits(ms.RMAT(k), i));

  // The out-of-range counts belong to the first pass.
  Array1<std::int32_t> ni_oor, nr_oor;
  sized("NI_OOR", std::int64_t{NI} + 1, [&] { ni_oor.assign(NI + 1, 0, 0); });
  sized("NR_OOR", NR, [&] { nr_oor.assign(NR, 0); });
  auto& I = dp.rec.IINP;
  auto& F = dp.rec.FINP;
  auto read_record = [&]() {
    const int s = dp.files.read(dp.rec, NI, NR);
    if (s == kReadOk && dp.files.ascii())
      convert_text_record(dp.rec, NI, NR, dp.MISSING_CODE, ni_oor, nr_oor);
    else if (s == kReadOk)
      check_binary_reals(dp.rec, NR, dp.MISSING_CODE, nr_oor);
    return s;
  };

  // 3-4. First record and the CURE start.
  dp.rec.clear();
  int status = read_record();
  if (status != kReadOk)
    RUN_LOG(run, "ERROR - Readng the first observation in the data file", "", "", status);
  const bool any_record = status == kReadOk;
  bool with_cure = false;
  for (std::int32_t t = 1; t <= NT; ++t) with_cure = with_cure || ms.MODEL(t).l_cure;
  if (any_record && with_cure) {
    cure.s = I(cure.subject_col);
    cure.q = I(cure.seq_col);
    dp.N_SEQ_SUBJ = 1;
    if (cure.q != 1)
      stop_with(run, "ERROR -  In data for a 'CURE' model",
                "Sequence variable on first record is not 1", "");
  }

  bool scaled_note = false;
  for (std::int32_t r = 1; status == kReadOk; ++r) {
    // 1-2. Residual group.
    dp.IOUT.fill(0);
    std::int32_t g = 1;
    bool all_out = false;
    if (group) {
      const std::int32_t code = I(residual.grp_inp);
      const std::int32_t row = code > 0 ? dp.group_index.find(code) : 0;
      if (row > 0) {
        g = w.IFL(4, row);
        dp.IOUT(grp_rci) = g;
      } else {
        all_out = true;
      }
    }
    // 3. Presence and deletion, without the first pass's counters.
    if (all_out) {
      for (std::int32_t m = 1; m <= NR; ++m) dp.L_FINP_MIS(m) = F(m) > dp.MISSING_CODE;
      for (std::int32_t t = 1; t <= NT; ++t) dp.KF(t) = 1;
    } else {
      mark_present_traits(ms, dp, false);
    }
    for (std::int32_t k = 1; k <= nabs; ++k) dp.IOUT(k) = I(dp.ID_ABSO(k));
    bool any = false;
    std::uint32_t present = 0;
    for (std::int32_t t = 1; t <= NT; ++t) {
      if (deletion_reasons(ms.MODEL(t), dp) > 0) dp.KF(t) = 1;
      if (dp.KF(t) == 0) {
        any = true;
        present |= std::uint32_t{1} << (t - 1);
      }
    }

    std::int32_t p = 0;
    if (any) {
      // 5-7. Levels and IDs.
      for (std::int32_t t = 1; t <= NT; ++t) {
        const ModelRecord& m = ms.MODEL(t);
        for (std::int32_t j = 1; j <= m.n_fixed; ++j) {
          dp.IOUT(m.f_ef_rci(j)) = dp.KF(t) == 0 ? level(dp.fixed_index(t, j), I(m.ef_inp(j))) : 0;
        }
      }
      for (std::int32_t t = 1; t <= NT; ++t)
        if (ms.MODEL(t).l_cens) dp.IOUT(ms.MODEL(t).cens_rci) = I(ms.MODEL(t).cens_inp);
      for (std::int32_t k = 1; k <= NRANDOM; ++k) {
        const RmatRecord& f = ms.RMAT(k);
        bool looked_up = false;
        for (std::int32_t i = 1; i <= f.n_random_id; ++i) {
          const std::int32_t code = I(f.random_id_inp(i));
          if (code <= 0 || !(looked_up || (id_traits(k)[i - 1] & present) != 0)) continue;
          looked_up = true;
          std::int32_t value = 0;
          if (looks_up_levels(f)) {
            value = level(dp.factor_index(k), code);
          } else if (looks_up_ids(f)) {
            const std::int32_t owner = (f.type == "DOM" || f.type == "ABS_QTL") ? f.ass_rf : k;
            std::int32_t root = dims.ITOPA(owner), flag = 0, used = w.IDL_USED;
            const std::int32_t row = CODE_TREE(code, root, 0, w.IDL, kIdlLinkOffset, w.MDL,
                                               kIdlRowLength, kTreeFind, used, flag);
            value = row > 0 ? w.IDL(4, row) : 0;
          } else {
            stop_with(run, "Unknown variance structure type: " + std::string(f.type.trimmed()),
                      "Known types are: I, PED, COR, DOM, ABS_QTL, PGMIX and GREL", "");
          }
          dp.IOUT(f.r_id_rci(i)) = value;
        }
      }
      p = trait_pattern(dp.KF, NT);

      // 11. Absorption groups.
      if (nabs > 0) {
        bool unsorted = false;
        for (std::int32_t k = nabs; k >= 1; --k) {
          const std::int32_t c = dp.IOUT(k), s = dp.SABSGR(k);
          if (c == s) {
            ++dp.N_ABGR(k);
          } else {
            ++dp.NABGR(k);
            dp.MN_ABGR(k) = std::max(dp.MN_ABGR(k), dp.N_ABGR(k));
            dp.N_ABGR(k) = 1;
            if (c < s) {
              unsorted = true;
            } else {
              dp.SABSGR(k) = c;
            }
          }
        }
        if (unsorted) {
          listing_line(run, "Problem: Data not sorted by absorption groups");
          listing_values(run, "   Last absorption group= ", dp.SABSGR.data(), nabs);
          listing_values(run, "Current absorption group= ", dp.IOUT.data(), nabs);
          listing_line(run, "      Observation number= ", r);
          listing_line(run, "Integer input for current observation:");
          listing_values(run, " : ", I.data(), NI + 1);
          stop_with(run, "Data not sorted by absorption groups",
                    "Observation no.: " + INT_TO_TEXT(r),
                    "Code previous obs.: " + INT_TO_TEXT(dp.SABSGR(1)) +
                        " this obs.: " + INT_TO_TEXT(dp.IOUT(1)));
        }
      }

      // 12. Observations scaled by the residual standard deviations.
      if (ISCALE == 1) {
        if (!scaled_note) {
          for (int i = 0; i < 5; ++i) listing_line(run, "");
          listing_line(run, "Data has been Scaled by residual SD");
          scaled_note = true;
        }
        for (std::int32_t t = 1; t <= NT; ++t) {
          if (dp.KF(t) != 0) continue;
          float& y = F(ms.MODEL(t).trait_inp_no);
          y = static_cast<float>(static_cast<double>(y) / ms.SPRE(t));
        }
      }

      // 13. Residual counts, trailer of the integer record, the real record.
      for (std::int32_t t = 1; t <= NT; ++t) {
        if (dp.KF(t) != 0) continue;
        for (std::int32_t j = 1; j <= NT; ++j)
          if (dp.KF(j) == 0 && !residual.l_rcov_zero(t, j)) ++residual.hetgr_nobs(g, t, j);
      }
      if (cure.active) {
        dp.IOUT(subject_rci) = cure.s;
        dp.IOUT(seq_rci) = cure.q;
      }
      dp.IOUT(NI_RC - 2) = p;
      dp.IOUT(NI_RC - 1) = level(dp.pattern_index, p);
      dp.IOUT(NI_RC) = r;
      std::int32_t pos = 0;
      for (std::int32_t k = 1; k <= ncov; ++k) dp.ROUT(++pos) = F(ms.ColRegInInpAllTraitsHelp(k));
      for (std::int32_t t = 1; t <= NT; ++t) dp.ROUT(++pos) = F(ms.MODEL(t).trait_inp_no);
      for (std::int32_t k = 1; k <= dp.NWGT; ++k) {
        const ModelRecord& m = ms.MODEL(ms.TraitIdWithWeight(k));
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

    // 14. Keep the current record, read the next one.
    std::copy(I.begin(), I.end(), dp.rec.IINP_PREV.begin());
    std::copy(F.begin(), F.end(), dp.rec.FINP_PREV.begin());
    status = read_record();

    // 15. CURE look-ahead.
    if (cure.active) {
      const std::string at = "Obs. no. : " + INT_TO_TEXT(r);
      if (status != kReadOk) {
        if (p > 0) dp.IOUT(seq_rci) = -dp.IOUT(seq_rci);
        dp.MAX_SEQ_REC = std::max(dp.MAX_SEQ_REC, cure.q);
      } else {
        const std::int32_t s2 = I(cure.subject_col), q2 = I(cure.seq_col);
        if (s2 == cure.s && q2 == cure.q + 1) {
          cure.q = q2;
          for (std::int32_t t = 1; t <= NT; ++t)
            if (ms.MODEL(t).trait_type == 8 && dp.KF(t) == 0)
              stop_with(run, "The mixture trait for a CURE model must be missing for all",
                        "but the last observation in a sequence within a subject",
                        at + ", current subject: " + INT_TO_TEXT(cure.s) +
                            ", current sequence no. : " + INT_TO_TEXT(q2 - 1));
        } else if (s2 == cure.s) {
          stop_with(run, "Data for a CURE model must be in sequence", at,
                    "Current subject: " + INT_TO_TEXT(cure.s) +
                        ", sequence on. on previous obs. :" + INT_TO_TEXT(cure.q) +
                        ", sequence no. on current obs. : " + INT_TO_TEXT(q2));
        } else {
          if (p > 0) dp.IOUT(seq_rci) = -dp.IOUT(seq_rci);
          dp.MAX_SEQ_REC = std::max(dp.MAX_SEQ_REC, cure.q);
          ++dp.N_SEQ_SUBJ;
          const std::string detail = "Current subject: " + INT_TO_TEXT(cure.s) +
                                     ", sequence on. on previous obs. :" + INT_TO_TEXT(cure.q) +
                                     ", sequence no. on current obs. : " + INT_TO_TEXT(q2);
          cure.s = s2;
          cure.q = q2;
          if (q2 != 1)
            stop_with(run,
                      "Data for a CURE model must be in sequence and start with 1 within subject",
                      at, detail);
        }
      }
    }

    // 16. Write the record.
    if (p > 0) {
      if (IPRINT >= 2 && dp.NREC_RC == 0) {
        BANNER(run);
        listing_line(run, "Listing of first 10 records on RCDATA");
      }
      if (!fio::write_stream(unit::kRcdataI, dp.IOUT).ok() ||
          !fio::write_stream(unit::kRcdataR, dp.ROUT).ok())
        stop_with(run, "Error writing the recoded data files RCDATA_I and RCDATA_R",
                  "Record no.: " + INT_TO_TEXT(dp.NREC_RC + 1), "");
      ++dp.NREC_RC;
      if (IPRINT >= 2 && dp.NREC_RC <= 10) {
        listing_line(run, "");
        listing_line(run, "Obs in RCDATA = ", dp.NREC_RC);
        listing_line(run, "Obs in ZAVINP = ", r);
        listing_values(run, "Integer input", dp.rec.IINP_PREV.data(), NI + 1);
        listing_values(run, "Integer output", dp.IOUT.data(), NI_RC);
        listing_values(run, "Real input", dp.rec.FINP_PREV.data(), NR);
        listing_values(run, "Covariables", dp.ROUT.data(), ncov);
        listing_values(run, "Dependent variables", dp.ROUT.data() + ncov, NT);
        listing_values(run, "Weights", dp.ROUT.data() + ncov + NT, dp.NWGT);
      }
    }
  }

  // 6. End of the pass.
  for (std::int32_t k = 1; k <= nabs; ++k) dp.MN_ABGR(k) = std::max(dp.MN_ABGR(k), dp.N_ABGR(k));
  if (IPRINT == 2) {
    listing_line(run, "");
    listing_line(run, "");
  }
  if (!any_record) stop_with(run, "Input data set not found", "", "");
  // The record files are complete here: closing them shows a failed write.
  const bool closed_i = fio::close(unit::kRcdataI).ok();
  const bool closed_r = fio::close(unit::kRcdataR).ok();
  if (!closed_i || !closed_r)
    stop_with(run, "Error writing the recoded data files RCDATA_I and RCDATA_R",
              "The files are incomplete", "");
}

}  // namespace zav::prep::data
