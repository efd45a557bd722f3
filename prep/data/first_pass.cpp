/*
 * Reads the whole data set once and leaves behind the code trees, statistics and drop counts that
 * later steps work from. ZAVFP1 first checks the model's column numbers, then sizes the arrays of
 * the pass, because the arrays are indexed by those columns. Each record is read, converted,
 * stripped of the traits it cannot serve and, if a trait is left, entered into the trees and sums.
 * The steps share DataPassState, where KF(t) = 0 means trait t is used in the current record and 1
 * that it is not. KF must be final before codes are inserted or statistics added.
 */
#include "prep/data/first_pass.h"

#include <algorithm>
#include <limits>
#include <string>

#include "common/listing/listing.h"
#include "common/numeric/ipos_packed.h"
#include "common/process/stop.h"
#include "modelinfo/alloc_report.h"
#include "modelinfo/covariable_units.h"
#include "prep/core/listing.h"

namespace zav::prep::data {

namespace {

using modelinfo::ModelRecord;
using modelinfo::RmatRecord;

// Start value for minima, and negated for maxima, so the first value added replaces both. A trait
// without any used record keeps a minimum above its maximum.
constexpr double kHuge = std::numeric_limits<double>::max();

// Trait types whose observations must lie in 0..1. Type 6 belongs here only with the BINOMIAL
// variance function; its other functions leave the observation unchecked.
bool binary_checked(const ModelRecord& m) {
  return m.trait_type == 4 || m.trait_type == 5 || (m.trait_type == 6 && m.var_fn == "BINOMIAL");
}

// Also reports a regression count that is too large, in which case col is the count and n the
// number of regressions of the trait.
[[noreturn]] void column_out_of_range(RunContext& run, const std::string& what, std::int32_t col,
                                      const char* kind, std::int32_t n) {
  fatal_stop(run, "Input column out of range in the model: " + what,
             std::string("Column specified: ") + INT_TO_TEXT(col),
             std::string("Valid ") + kind + " input columns are 1 to " + INT_TO_TEXT(n));
}

// With zero_ok column 0 passes as well, and the integer arrays of the pass have a slot 0 for it.
// Example: ni = 5 accepts 0..5 with zero_ok and 1..5 without.
void check_int(RunContext& run, const std::string& what, std::int32_t col, std::int32_t ni,
               bool zero_ok) {
  if (col < (zero_ok ? 0 : 1) || col > ni) column_out_of_range(run, what, col, "integer", ni);
}
void check_real(RunContext& run, const std::string& what, std::int32_t col, std::int32_t nr,
                bool zero_ok) {
  if (col < (zero_ok ? 0 : 1) || col > nr) column_out_of_range(run, what, col, "real", nr);
}

// The sums are kept in double although the values come from single-precision record fields. mn and
// mx must start at kHuge and -kHuge.
void add_stat(double v, double& sum, double& ssq, double& mn, double& mx) {
  sum += v;
  ssq += v * v;
  if (v < mn) mn = v;
  if (v > mx) mx = v;
}

[[noreturn]] void read_failure(RunContext& run, std::int32_t nrec, int status) {
  listing_line(run, "ERROR - Reading data file at observation:", nrec);
  listing_line(run, "        Error condition returned from read:", status);
  listing_line(run, "        Check your data for:");
  listing_line(run, "           Wrong format type,");
  listing_line(run, "           Illegal characters,");
  listing_line(run, "           Wrong no. of integer and real variables,");
  listing_line(run, "           Wrong specification of new line");
  listing_line(run, "");
  listing_line(run, "");
  fatal_stop(run, "ERROR -  Reading data file", "", "", status);
}

}  // namespace

void check_model_columns(RunContext& run, const ModelState& ms, const DataPassState& dp) {
  const std::int32_t ni = dp.NI, nr = dp.NR;
  // A trait needs an observation column, so 0 is refused there, while weight column 0 stands for
  // no weight and is skipped wherever weights are read.
  for (std::int32_t t = 1; t <= ms.NTRAIT; ++t) {
    const ModelRecord& m = ms.MODEL(t);
    const std::string trait = "trait " + INT_TO_TEXT(t);
    check_real(run, trait + ", observation", m.trait_inp_no, nr, false);
    check_real(run, trait + ", weight", m.wgt_inp_no, nr, true);
    for (std::int32_t j = 1; j <= m.n_absorb; ++j)
      check_int(run, trait + ", absorbed effect", m.a_ef_inp(j), ni, true);
    for (std::int32_t j = 1; j <= m.n_ef; ++j)
      check_int(run, trait + ", class effect", m.ef_inp(j), ni, true);
    for (std::int32_t j = 1; j <= m.n_reg; ++j)
      check_real(run, trait + ", covariable", m.reg_inp(j), nr, false);
    // The regressions of the distinct covariables together may not exceed n_reg. Example: n_times
    // of 2 and 1 give 3, which needs n_reg of at least 3.
    std::int32_t regs = 0;
    for (std::int32_t j = 1; j <= m.n_dif_reg; ++j) regs += m.n_times(j);
    if (m.n_dif_reg > 0 && regs > m.n_reg)
      column_out_of_range(run, trait + ", regressions per covariable", regs, "regression", m.n_reg);
    // Both conditions are needed: deletion_reasons reads the censoring column when l_cens is set,
    // and add_record_stats reads it for trait type 2.
    if (m.l_cens || m.trait_type == 2) {
      check_int(run, trait + ", censoring code", m.cens_inp, ni, true);
      check_real(run, trait + ", upper bound of the censoring interval", m.int_max_inp, nr, true);
    }
    if (m.l_glmm) check_real(run, trait + ", offset", m.offset_inp, nr, true);
    if (m.trait_type == 7) {
      check_int(run, trait + ", subject", m.subject, ni, true);
      check_int(run, trait + ", sequence", m.seq, ni, true);
    }
  }
  for (std::int32_t k = 1; k <= ms.NRANDOM; ++k) {
    const RmatRecord& r = ms.RMAT(k);
    for (std::int32_t i = 1; i <= r.n_random_id; ++i)
      check_int(run, "random factor " + INT_TO_TEXT(k) + ", ID column", r.random_id_inp(i), ni,
                true);
  }
  // The residual is stored right after the random factors, so its index is NRANDOM + 1.
  const RmatRecord& res = ms.RMAT(ms.NRANDOM + 1);
  if (res.type == "GROUP") check_int(run, "residual group", res.grp_inp, ni, true);
}

std::uint32_t id_column_traits(const RmatRecord& factor, std::int32_t i) {
  std::uint32_t mask = 0;
  for (std::int32_t c = 1; c <= factor.n_cont; ++c) {
    const std::int32_t t = factor.cont_t_no(c);
    // Several contributions can read the same column, and each sets its trait's bit. Example:
    // contributions of traits 1 and 3 give 1 + 4 = 5. The bounds on t keep the shift inside the
    // 32-bit mask.
    if (factor.cont_eff_inp(c) == factor.random_id_inp(i) && t >= 1 && t <= 32)
      mask |= std::uint32_t{1} << (t - 1);
  }
  return mask;
}

// Trait 1 has the highest bit here, the reverse of the present mask, where it has bit 0. Example:
// of three traits, 1 and 3 used give 4 + 1 = 5. The result is above 0 whenever a trait is used.
std::int32_t trait_pattern(const Array1<std::int32_t>& KF, std::int32_t ntrait) {
  std::int32_t p = 0;
  for (std::int32_t t = 1; t <= ntrait; ++t)
    if (KF(t) == 0) p += std::int32_t{1} << (ntrait - t);
  return p;
}

std::int32_t deletion_reasons(const ModelRecord& m, DataPassState& dp) {
  const auto& I = dp.rec.IINP;
  std::int32_t n = 0;
  // Each comparison adds 0 or 1, so the result counts all the reasons and does not stop at the
  // first.
  for (std::int32_t j = 1; j <= m.n_absorb; ++j) n += I(m.a_ef_inp(j)) <= 0;
  for (std::int32_t j = 1; j <= m.n_ef; ++j) n += I(m.ef_inp(j)) <= 0;
  if (m.l_cens) {
    const std::int32_t c = I(m.cens_inp);
    if (c < -1 || c > 2) ++n;
    if (c == 2) dp.L_INT_CENS = true;
  }
  // L_FINP_MIS is 1 for a value that is present and 0 for a missing one, so 0 is the reason to
  // delete.
  for (std::int32_t j = 1; j <= m.n_reg; ++j) n += dp.L_FINP_MIS(m.reg_inp(j)) == 0;
  if (m.wgt_inp_no > 0 && dp.L_FINP_MIS(m.wgt_inp_no) == 0) ++n;
  return n;
}

// Must test the same conditions in the same order as deletion_reasons. The weight is returned
// without a test as the one reason left, so a reason added there and not here would be listed as a
// missing weight.
DataPassState::DropCause first_drop_cause(const ModelRecord& m, const DataPassState& dp) {
  using Kind = DataPassState::DropCause::Kind;
  const auto& I = dp.rec.IINP;
  auto cause = [](Kind kind, std::int32_t column) {
    DataPassState::DropCause c;
    c.kind = kind;
    c.column = column;
    return c;
  };
  for (std::int32_t j = 1; j <= m.n_absorb; ++j)
    if (I(m.a_ef_inp(j)) <= 0) return cause(Kind::absorbed_code, m.a_ef_inp(j));
  for (std::int32_t j = 1; j <= m.n_ef; ++j)
    if (I(m.ef_inp(j)) <= 0) return cause(Kind::class_code, m.ef_inp(j));
  if (m.l_cens && (I(m.cens_inp) < -1 || I(m.cens_inp) > 2))
    return cause(Kind::censoring_code, m.cens_inp);
  for (std::int32_t j = 1; j <= m.n_reg; ++j)
    if (dp.L_FINP_MIS(m.reg_inp(j)) == 0) return cause(Kind::covariable, m.reg_inp(j));
  return cause(Kind::weight, m.wgt_inp_no);
}

namespace {

// One more record of trait t dropped for `cause`.
void count_drop(DataPassState& dp, std::int32_t t, DataPassState::DropCause cause) {
  // A cause is identified by its kind and column together. Example: class codes missing in columns
  // 2 and 3 make two entries, each with its own count and the number of the first record it
  // dropped.
  ++dp.NDEL(t);
  for (DataPassState::DropCause& c : dp.drop_causes(t)) {
    if (c.kind != cause.kind || c.column != cause.column) continue;
    ++c.count;
    return;
  }
  cause.count = 1;
  cause.first = dp.NREC_READ;
  dp.drop_causes(t).push_back(cause);
}

// The fit of the text record just read among those that do not fill
// exactly their own line.
void count_fit(DataPassState& dp) {
  const RecordFit& f = dp.files.fit();
  // Other kinds of fit are not counted.
  if (f.kind != RecordFit::Kind::short_line && f.kind != RecordFit::Kind::long_line) return;
  DataPassState::FitCount& c =
      f.kind == RecordFit::Kind::short_line ? dp.short_records : dp.long_records;
  // The old count is tested, so only the first such record leaves its number and fit; later ones
  // just raise the count.
  if (c.count++ == 0) {
    c.first = dp.NREC_READ;
    c.fit = f;
  }
}

}  // namespace

bool mark_present_traits(const ModelState& ms, DataPassState& dp, bool count_errors) {
  auto& F = dp.rec.FINP;
  // A value at or below the missing code counts as missing. So does a NaN, for which the
  // comparison is false.
  for (std::int32_t m = 1; m <= dp.NR; ++m) dp.L_FINP_MIS(m) = F(m) > dp.MISSING_CODE;
  for (std::int32_t t = 1; t <= ms.NTRAIT; ++t)
    dp.KF(t) = dp.L_FINP_MIS(ms.MODEL(t).trait_inp_no) ? 0 : 1;
  bool any = false;
  for (std::int32_t t = 1; t <= ms.NTRAIT; ++t) {
    const ModelRecord& m = ms.MODEL(t);
    if (dp.KF(t) == 0 && binary_checked(m)) {
      const float y = F(m.trait_inp_no);
      if (y < 0.0f || y > 1.0f) {
        // The record number and value are kept for the first error only, and must be saved before
        // the observation is overwritten below. With count_errors off the counter is not touched,
        // so a repeated pass does not count the same errors twice.
        if (count_errors && dp.N_BIN_ERR(t)++ == 0) {
          dp.first_bin_err(t) = dp.NREC_READ;
          dp.first_bin_value(t) = y;
        }
        F(m.trait_inp_no) = dp.MISSING_CODE;
        // KF was set from the value as read, so it has to be changed here too for the trait to
        // drop out of this record.
        dp.KF(t) = 1;
      }
    }
    any = any || dp.KF(t) == 0;
  }
  return any;
}

namespace {

// Sizes the arrays of the pass and gives them their first values. Those
// sized by the $DATA counts report exhausted memory and end the run (exit 16).
void allocate_pass_arrays(RunContext& run, const ModelState& ms, WorkArrays& w, ModelDims& dims,
                          DataPassState& dp) {
  const std::int32_t NT = ms.NTRAIT, NI = dp.NI, NR = dp.NR, NRANDOM = ms.NRANDOM;
  auto sized = [&](std::string_view name, std::int64_t count, auto&& alloc) {
    modelinfo::alloc_or_report(run, "ZAVFP1", name, count, alloc);
  };
  dp.rec.allocate(NI, NR, &run);
  // The extra element and the lower bound 0 give column 0 a slot of its own, so columns run 0..NI.
  // LI_USED below is sized the same way, since effects may name column 0.
  sized("NI_OOR", std::int64_t{NI} + 1, [&] { dp.NI_OOR.assign(NI + 1, 0, 0); });
  sized("NR_OOR", NR, [&] { dp.NR_OOR.assign(NR, 0); });
  dp.N_BIN_ERR.assign(NT, 0);
  dp.first_bin_err.assign(NT, 0);
  dp.first_bin_value.assign(NT, 0.0f);
  sized("LI_USED", std::int64_t{NI} + 1, [&] { dp.LI_USED.assign(NI + 1, 0, 0); });
  sized("LR_USED", NR, [&] { dp.LR_USED.assign(NR, 0); });
  sized("L_FINP_MIS", NR, [&] { dp.L_FINP_MIS.assign(NR, 0); });
  // The size is that of a packed triangle of order 2*NT. Example: NT = 2 gives 2 * 5 = 10
  // elements, of which this pass counts into the 3 pairs of its two traits.
  dp.NS.assign(std::int64_t{NT} * (2 * NT + 1), 0);
  dp.KF.assign(NT, 0);
  dp.NDEL.assign(NT, 0);
  dp.drop_causes.assign(NT);
  for (auto* a : {&dp.Y_SUM, &dp.Y_SSQ, &dp.W_SUM, &dp.W_SSQ}) a->assign(NT, 0.0);
  for (auto* a : {&dp.Y_MIN, &dp.W_MIN}) a->assign(NT, kHuge);
  for (auto* a : {&dp.Y_MAX, &dp.W_MAX}) a->assign(NT, -kHuge);
  const std::int32_t ndif = ms.MAX_N_DIF_REG > 0 ? ms.MAX_N_DIF_REG : 0;
  dp.X_SUM.assign(NT, ndif, 0.0);
  dp.X_SSQ.assign(NT, ndif, 0.0);
  dp.X_MIN.assign(NT, ndif, kHuge);
  dp.X_MAX.assign(NT, ndif, -kHuge);
  bool censored = false;
  for (std::int32_t t = 1; t <= NT; ++t) censored = censored || ms.MODEL(t).trait_type == 2;
  // The first index is the censoring code itself, -1..2. The array is sized only when a trait of
  // type 2 exists, and only such traits may index it.
  if (censored) dp.CENS_COUNT.assign(4, NT, 0, -1, 1);
  // A root of 0 is an empty tree, so the roots and the used-row counters of the work arrays are
  // reset together before the first insertion.
  dims.ITOPR.fill(0);
  dims.ITPPHG.fill(0);
  dims.IFT.fill(0);
  dims.NPHNUL.fill(0);
  w.IFL_USED = 0;
  w.IDL_USED = 0;
  dp.ITOPGRP = 0;
  dp.NREC_READ = 0;
  dp.short_records = {};
  dp.long_records = {};
  dp.end_fit = {};
  dp.fixed_index.assign(NT, std::max(ms.MAX_N_FIXED, 0));
  dp.factor_index.assign(NRANDOM);
  dp.group_index.clear();
  dp.pattern_index.clear();
}

// Flags the input columns the model uses.
void mark_used_columns(const ModelState& ms, DataPassState& dp) {
  for (std::int32_t t = 1; t <= ms.NTRAIT; ++t) {
    const ModelRecord& m = ms.MODEL(t);
    for (std::int32_t j = 1; j <= m.n_absorb; ++j) dp.LI_USED(m.a_ef_inp(j)) = 1;
    for (std::int32_t j = 1; j <= m.n_ef; ++j) dp.LI_USED(m.ef_inp(j)) = 1;
    dp.LR_USED(m.trait_inp_no) = 1;
    // Column 0 means no weight, and LR_USED has no element 0.
    if (m.wgt_inp_no > 0) dp.LR_USED(m.wgt_inp_no) = 1;
    for (std::int32_t j = 1; j <= m.n_reg; ++j) dp.LR_USED(m.reg_inp(j)) = 1;
  }
}

// What the steps on each record share: the run's state and, per random
// factor and ID column, the traits whose contributions read it.
struct RecordPass {
  RunContext& run;
  const ModelState& ms;
  WorkArrays& w;
  ModelDims& dims;
  DataPassState& dp;
  const RmatRecord& residual;
  bool group;
  // The outer index is the factor, from 1, but the inner vector starts at 0, so ID column i is at
  // i - 1.
  Array1<std::vector<std::uint32_t>> id_traits;
  Array2<std::int32_t> cov_col;  // per trait, the real column of each covariable
};

// Drops the traits the record cannot serve (a missing group code, a missing
// code or value the trait's model needs). Returns whether a trait is left;
// present gets a bit per trait left.
bool drop_incomplete_traits(RecordPass& p, std::uint32_t& present) {
  DataPassState& dp = p.dp;
  const ModelState& ms = p.ms;
  const RmatRecord& residual = p.residual;
  const std::int32_t NT = ms.NTRAIT;
  auto& I = dp.rec.IINP;
  // Without a group code no trait can be used. Every trait is counted as dropped, also one whose
  // observation was missing, and KF = 1 keeps the loop below from counting it again.
  if (p.group && I(residual.grp_inp) <= 0) {
    DataPassState::DropCause cause;
    cause.kind = DataPassState::DropCause::Kind::group_code;
    cause.column = residual.grp_inp;
    for (std::int32_t t = 1; t <= NT; ++t) {
      dp.KF(t) = 1;
      count_drop(dp, t, cause);
    }
  }
  bool any = false;
  present = 0;
  for (std::int32_t t = 1; t <= NT; ++t) {
    // deletion_reasons stands first so that it runs for unused traits too: it also sets
    // L_INT_CENS, and testing KF first would skip that. Only a trait still in use is counted as
    // dropped.
    if (deletion_reasons(ms.MODEL(t), dp) > 0 && dp.KF(t) == 0) {
      dp.KF(t) = 1;
      count_drop(dp, t, first_drop_cause(ms.MODEL(t), dp));
    }
    if (dp.KF(t) == 0) {
      any = true;
      present |= std::uint32_t{1} << (t - 1);
    }
  }
  return any;
}

// Inserts the record's codes into the trees of the residual groups, the
// fixed effects and the random factors.
void insert_codes(RecordPass& p, std::uint32_t present) {
  DataPassState& dp = p.dp;
  const ModelState& ms = p.ms;
  const RmatRecord& residual = p.residual;
  WorkArrays& w = p.w;
  RunContext& run = p.run;
  ModelDims& dims = p.dims;
  const std::int32_t NT = ms.NTRAIT, NRANDOM = ms.NRANDOM;
  auto& I = dp.rec.IINP;
  // Runs once per record with a trait left, so groups found only in dropped records get no level.
  if (p.group) indexed_insert(w, run, dp.group_index, I(residual.grp_inp), dp.ITOPGRP);
  for (std::int32_t t = 1; t <= NT; ++t) {
    // Codes are entered for used traits only. Their class codes are above 0, because
    // deletion_reasons has dropped the trait otherwise.
    if (dp.KF(t) != 0) continue;
    const ModelRecord& m = ms.MODEL(t);
    for (std::int32_t j = 1; j <= m.n_fixed; ++j)
      indexed_insert(w, run, dp.fixed_index(t, j), I(m.ef_inp(j)), dims.IFT(t, j));
  }
  for (std::int32_t k = 1; k <= NRANDOM; ++k) {
    const RmatRecord& r = ms.RMAT(k);
    bool inserted = false;
    for (std::int32_t i = 1; i <= r.n_random_id; ++i) {
      const std::int32_t code = I(r.random_id_inp(i));
      if (code <= 0) continue;
      // A column counts when a used trait reads it, or when an earlier column of the factor was
      // inserted for this record. Example: column 1 is read by trait 1 and column 2 by trait 2.
      // With only trait 1 used both codes go in; with only trait 2 used column 1 is passed over
      // and just column 2 goes in.
      if (inserted || (p.id_traits(k)[i - 1] & present) != 0) {
        indexed_insert(w, run, dp.factor_index(k), code, dims.ITOPR(k));
        inserted = true;
      }
    }
  }
}

// Adds the record to the statistics of the observations, weights and
// covariables and to the counts of traits and censoring codes.
void add_record_stats(RecordPass& p) {
  DataPassState& dp = p.dp;
  const ModelState& ms = p.ms;
  const std::int32_t NT = ms.NTRAIT;
  auto& I = dp.rec.IINP;
  auto& F = dp.rec.FINP;
  for (std::int32_t t = 1; t <= NT; ++t) {
    const ModelRecord& m = ms.MODEL(t);
    if (dp.KF(t) == 0) {
      add_stat(F(m.trait_inp_no), dp.Y_SUM(t), dp.Y_SSQ(t), dp.Y_MIN(t), dp.Y_MAX(t));
      if (m.wgt_inp_no > 0)
        add_stat(F(m.wgt_inp_no), dp.W_SUM(t), dp.W_SSQ(t), dp.W_MIN(t), dp.W_MAX(t));
      // Each distinct covariable is added once, however many regressions are fitted on it.
      for (std::int32_t j = 1; j <= m.n_dif_reg; ++j)
        add_stat(F(p.cov_col(t, j)), dp.X_SUM(t, j), dp.X_SSQ(t, j), dp.X_MIN(t, j),
                 dp.X_MAX(t, j));
      // j runs up to t itself, so the pair (t, t) holds the trait's own number of records.
      // Example: traits 1 and 3 used raise (1,1), (3,1) and (3,3).
      for (std::int32_t j = 1; j <= t; ++j)
        if (dp.KF(j) == 0) ++dp.NS(IPOS_PACKED(t, j, NT));
    }
    // Stands outside the KF test, so the codes of a trait not used in this record are counted as
    // long as another trait is. Codes outside -1..2 have no row in CENS_COUNT and are passed over.
    if (m.trait_type == 2) {
      const std::int32_t c = I(m.cens_inp);
      if (c >= -1 && c <= 2) ++dp.CENS_COUNT(c, t);
    }
  }
}

}  // namespace

void ZAVFP1(RunContext& run, ModelState& ms, WorkArrays& w, ModelDims& dims, DataPassState& dp) {
  const std::int32_t NT = ms.NTRAIT, NI = dp.NI, NR = dp.NR, NRANDOM = ms.NRANDOM;
  // Must come first: the allocation and the column flags below rely on every column being in
  // range.
  check_model_columns(run, ms, dp);
  const RmatRecord& residual = ms.RMAT(NRANDOM + 1);
  const bool group = residual.type == "GROUP";

  allocate_pass_arrays(run, ms, w, dims, dp);
  mark_used_columns(ms, dp);

  const std::int32_t ndif = ms.MAX_N_DIF_REG > 0 ? ms.MAX_N_DIF_REG : 0;
  RecordPass p{run, ms, w, dims, dp, residual, group, {}, {}};
  p.id_traits.assign(NRANDOM);
  p.cov_col.assign(NT, ndif, 0);
  // The masks are pushed in the order of the ID columns, which insert_codes depends on. They are
  // worked out once here and not for every record.
  for (std::int32_t k = 1; k <= NRANDOM; ++k)
    for (std::int32_t i = 1; i <= ms.RMAT(k).n_random_id; ++i)
      p.id_traits(k).push_back(id_column_traits(ms.RMAT(k), i));
  for (std::int32_t t = 1; t <= NT; ++t)
    for (std::int32_t j = 1; j <= ms.MODEL(t).n_dif_reg; ++j)
      p.cov_col(t, j) = modelinfo::covariable_column(ms.MODEL(t), j);

  for (;;) {
    const int status = dp.files.read(dp.rec, NI, NR);
    // A negative status ends the data, a positive one is a read error and 0 is a record.
    if (status < 0) {
      if (dp.files.ascii()) dp.end_fit = dp.files.fit();
      break;
    }
    // Raised before the error test so that the message names the failing record. The first-record
    // numbers kept for drops, fits and binary errors use the same count.
    ++dp.NREC_READ;
    if (status > 0) read_failure(run, dp.NREC_READ, status);
    if (dp.files.ascii()) count_fit(dp);
    if (dp.files.ascii())
      convert_text_record(dp.rec, NI, NR, dp.MISSING_CODE, dp.NI_OOR, dp.NR_OOR);
    else
      check_binary_reals(dp.rec, NR, dp.MISSING_CODE, dp.NR_OOR);

    // Conversion has to be done by now, since presence is judged from the real values. A record
    // without a usable observation still counts in NREC_READ but not as a drop.
    if (!mark_present_traits(ms, dp, true)) continue;
    std::uint32_t present = 0;
    const bool any = drop_incomplete_traits(p, present);
    if (!any) continue;

    insert_codes(p, present);
    add_record_stats(p);
    // Taken after the drops, so the pattern shows the traits actually used and not just those
    // observed.
    indexed_insert(w, run, dp.pattern_index, trait_pattern(dp.KF, NT), dims.ITOPRES(1));
  }

  // The counts of codes met again wait in the indexes.
  for (auto& index : dp.fixed_index.vec()) index.flush_counts(w);
  for (auto& index : dp.factor_index) index.flush_counts(w);
  dp.group_index.flush_counts(w);
  dp.pattern_index.flush_counts(w);

  if (!dp.files.rewind()) fatal_stop(run, "ERROR - Rewinding the data file(s)", "", "");
  // Only a data set without a single record stops here; one whose records were all dropped goes
  // on.
  if (dp.NREC_READ == 0) {
    Listing(run).page_after(57);
    fatal_stop(run, "NO INPUT DATA FOUND", "", "");
  }
}

}  // namespace zav::prep::data
