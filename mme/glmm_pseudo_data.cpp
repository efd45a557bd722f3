/*
 * Writes the pseudo data for one GLM or GLMM round. For each record, the observation of a trait
 * with l_glmm set is replaced by a working variable on the link scale, and its weight, where the
 * model has one, by a working weight. The integer records and the observed values are read in
 * step, changed in the shared record buffers and written out whole. A starting round derives the
 * mean from the observation itself, an updating round from the current solutions. Files are
 * connected and rewound before the record loop, and the record count is checked after it.
 */
#include "mme/glmm_pseudo_data.h"

#include <cmath>
#include <string>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/stream.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/glmm/glmm_functions.h"
#include "common/process/stop.h"
#include "common/run/run_services.h"

namespace zav::mme {

namespace {

enum class Phase { Glm, Glmm };

[[noreturn]] void file_error(const std::string& what, const fio::IoStatus& st) {
  fio::write_list(fio::kStdout, " ");
  fio::write_list(fio::kStdout, what + ": " + st.message);
  stop_run(16);
}

// The observed values are read through a unit of their own, which frees unit kRcdataR for the
// pseudo data; whatever reads that unit afterwards gets the working values. Status Replace
// discards the pseudo data of an earlier connection.
void connect_files() {
  (void)fio::close(unit::kObservedValues);
  (void)fio::close(unit::kRcdataR);
  fio::IoStatus st = fio::open(unit::kObservedValues, {.file = unit::file::kRcdataR,
                                                       .status = fio::Status::Old,
                                                       .form = fio::Form::Unformatted,
                                                       .access = fio::Access::Stream,
                                                       .action = fio::Action::Read});
  if (!st.ok()) file_error("ERROR opening " + std::string(unit::file::kRcdataR), st);
  st = fio::open(unit::kRcdataR, {.file = unit::file::kPseudoData,
                                  .status = fio::Status::Replace,
                                  .form = fio::Form::Unformatted,
                                  .access = fio::Access::Stream});
  if (!st.ok()) file_error("ERROR opening " + std::string(unit::file::kPseudoData), st);
}

void rewind_all() {
  for (const int u : {unit::kObservedValues, unit::kRcdataI, unit::kRcdataR}) (void)fio::rewind(u);
}

// The mean mu, its value eta on the link scale, the derivative d of the link and the variance
// function v, both taken at mu. The updating round leaves eta at 0 here and passes its own sum
// instead.
struct LinkValues {
  double mu = 0.0, eta = 0.0, d = 0.0, v = 0.0;
};

// Each trait has its own group of slots, five apart: variance 5k-4, link 5k-3, link derivative
// 5k-2, inverse link 5k-1. For trait 2 these are 6, 7, 8 and 9. The argument is narrowed to single
// precision for the evaluator.
double user(PseudoData& pd, std::int32_t slot, double x) {
  return static_cast<double>(pd.fp->FP_EVAL(slot, {static_cast<float>(x)}));
}

double link_deriv(PseudoData& pd, const modelinfo::ModelRecord& m, std::int32_t k, double mu) {
  return m.link_fn == "USER" ? user(pd, 5 * k - 2, mu) : glmm::GLMM_LINK_DERIV(m.link_fn.str(), mu);
}

double variance(PseudoData& pd, const modelinfo::ModelRecord& m, std::int32_t k, double mu) {
  return m.var_fn == "USER" ? user(pd, 5 * k - 4, mu) : glmm::GLMM_VARIANCE(m.var_fn.str(), mu);
}

// Working variable and weight of trait k of the record in rinp.
void set_working_values(PseudoData& pd, std::int32_t k, const LinkValues& lv, double z) {
  RecordBuffers& b = pd.cx.buf;
  const modelinfo::ModelRecord& m = pd.cx.MODEL(k);
  bool usable = true;
  float weight = 1.0f;
  if (m.wgt_rci > 0) {
    const double w = static_cast<double>(b.rinp(m.wgt_rci));
    // The working weight is w / (d^2 v): w = 1, d = 4 and v = 0.25 give 0.25. The old weight is
    // read before its place in rinp is overwritten.
    weight = static_cast<float>(w / (lv.d * lv.d * lv.v));
    b.rinp(m.wgt_rci) = weight;
    // A record whose own weight is not positive is not reported for its weight; a positive one
    // must stay finite and above 0 after the conversion to float.
    usable = !(w > 0.0) || (std::isfinite(weight) && weight > 0.0f);
  }
  b.rinp(m.trait_rci) = static_cast<float>(z);
  usable = usable && std::isfinite(b.rinp(m.trait_rci));
  // Only the first unusable record of a pass is kept, since record 0 means none so far;
  // record_loop clears it before each pass.
  if (!usable && pd.unusable.record == 0)
    pd.unusable = {pd.N_PSEUDO_READ, k, lv.mu, static_cast<double>(b.rinp(m.trait_rci)),
                   static_cast<double>(weight)};
}

void start_record(PseudoData& pd, const DesignRow& row) {
  RecordBuffers& b = pd.cx.buf;
  const std::int32_t NT = pd.cx.tab.NTRAIT;
  for (std::int32_t k = 1; k <= NT; ++k) {
    const modelinfo::ModelRecord& m = pd.cx.MODEL(k);
    if (!m.l_glmm || !row.present(k, NT)) continue;
    const float c = m.corr_fact;
    const float y = b.rinp(m.trait_rci);
    LinkValues lv;
    // Pulls the starting mean away from the ends of the range: with c = 0.5, y = 0 gives 0.25 and
    // y = 1 gives 0.75. With c = 0 the mean is y itself.
    lv.mu = static_cast<double>((y + c) / (2.0f * c + 1.0f));
    lv.eta =
        m.link_fn == "USER" ? user(pd, 5 * k - 3, lv.mu) : glmm::GLMM_LINK(m.link_fn.str(), lv.mu);
    lv.d = link_deriv(pd, m, k, lv.mu);
    lv.v = variance(pd, m, k, lv.mu);
    double z = (static_cast<double>(y) - lv.mu) * lv.d + lv.eta;
    // The offset is taken out of the working variable, as the updating round also does, so that
    // the model's effects account only for the remainder.
    if (m.offset_inp > 0) z -= static_cast<double>(b.rinp(m.offset_rci));
    set_working_values(pd, k, lv, z);
  }
}

void update_record(PseudoData& pd, DesignRow& row, Phase phase, std::vector<double>& eta) {
  SetupContext& cx = pd.cx;
  RecordBuffers& b = cx.buf;
  const std::int32_t NT = cx.tab.NTRAIT;
  form_design_row(cx, row, phase == Phase::Glmm);
  // The vector is reused for every record, so the sums must start from 0. It is indexed by trait
  // from 1, and element 0 stays unused.
  std::fill(eta.begin(), eta.end(), 0.0);
  const Array1<double>& sol = cx.store.sol;
  for (std::int32_t r = 1; r <= row.m; ++r) {
    const std::int32_t e = b.XD(r, 1);
    // Absorbed-effect entries lie beyond the system: they have no solution.
    if (e >= 1 && e <= cx.store.neq && e <= sol.size()) eta[b.XD(r, 2)] += sol(e) * b.ZD(r);
  }
  for (std::int32_t k = 1; k <= NT; ++k) {
    const modelinfo::ModelRecord& m = cx.MODEL(k);
    if (!m.l_glmm || !row.present(k, NT)) continue;
    // The mean needs the offset, so e includes it, while the working variable is formed from
    // eta[k] without it.
    double e = eta[k];
    if (m.offset_inp > 0) e += static_cast<double>(b.rinp(m.offset_rci));
    LinkValues lv;
    lv.mu = m.link_fn == "USER" ? user(pd, 5 * k - 1, e) : glmm::GLMM_INV_LINK(m.link_fn.str(), e);
    lv.d = link_deriv(pd, m, k, lv.mu);
    lv.v = variance(pd, m, k, lv.mu);
    // The observation must be taken before set_working_values, which writes the working variable
    // into the same place of rinp.
    const double y = static_cast<double>(b.rinp(m.trait_rci));
    set_working_values(pd, k, lv, (y - lv.mu) * lv.d + eta[k]);
    // Only a listing for very large weights in the GLM phase; the record is still written as
    // usual. The RINP line already shows the new working values of this trait, not the observed
    // ones.
    if (phase == Phase::Glm && m.wgt_rci > 0 && b.rinp(m.wgt_rci) > 100.0f) {
      auto out = [](auto... items) { (void)fio::write_list(fio::kStdout, items...); };
      out(" ");
      out("TRAIT=", k);
      out("OBS=", pd.N_PSEUDO_READ);
      out("IINP :", b.iinp);
      out(" ");
      out("RINP :", b.rinp);
      out(" ");
      out("RIIF :", b.riff);
      out(" ");
      out("WEIGHT_VEC :", b.weight_vec);
      out(" ");
      for (std::int32_t r = 1; r <= row.m; ++r) {
        const std::int32_t q = b.XD(r, 1);
        const double s = q >= 1 && q <= sol.size() ? sol(q) : 0.0;
        (void)fio::write_formatted(fio::kStdout, "(2X,2I9,I10,2G19.8)", r, q, b.XD(r, 2), b.ZD(r),
                                   s);
      }
    }
  }
}

void record_loop(PseudoData& pd, bool update, Phase phase) {
  SetupContext& cx = pd.cx;
  RecordBuffers& b = cx.buf;
  std::vector<double> eta(static_cast<std::size_t>(cx.tab.NTRAIT) + 1, 0.0);
  pd.N_PSEUDO_READ = 0;
  pd.unusable = {};
  DesignRow row;
  while (true) {
    // Any failed read ends the loop, whether end of file or an error. Nothing is reported here; a
    // pass cut short shows up in count_check as a differing record count.
    if (!fio::read_stream(unit::kRcdataI, b.iinp).ok()) break;
    if (!fio::read_stream(unit::kObservedValues, b.rinp).ok()) break;
    ++pd.N_PSEUDO_READ;
    cx.out.NREC_READ = pd.N_PSEUDO_READ;  // names the record in messages
    row.P = b.iinp(cx.tab.NI - 2);
    row.p = b.iinp(cx.tab.NI - 1);
    // A record with P = 0 is not converted but is still written below, so the pseudo data keep one
    // record for each integer record.
    if (row.P != 0) {
      if (update)
        update_record(pd, row, phase, eta);
      else
        start_record(pd, row);
    }
    const fio::IoStatus st = fio::write_stream(unit::kRcdataR, b.rinp);
    if (!st.ok())
      fatal_stop(cx.run,
                 "ERROR writing " + std::string(unit::file::kPseudoData) + ": " + st.message, "",
                 "");
  }
  (void)fio::rewind(unit::kRcdataI);
  // The rewind writes out the last buffered records of the pseudo data.
  if (const fio::IoStatus st = fio::rewind(unit::kRcdataR); !st.ok())
    fatal_stop(cx.run, "ERROR writing " + std::string(unit::file::kPseudoData) + ": " + st.message,
               "", "");
}

// A differing count is not fatal here: it is printed and returned as status 1, which leaves the
// decision to the caller.
void count_check(PseudoData& pd, Phase phase, std::int32_t& status) {
  status = 0;
  if (pd.N_PSEUDO_READ == pd.N_OBS_RECORDS) return;
  auto out = [](auto... items) { (void)fio::write_list(fio::kStdout, items...); };
  out(" ");
  out(phase == Phase::Glm ? "ERROR creating the pseudo dataset for the GLM model"
                          : "ERROR creating the pseudo dataset for the GLMM model");
  out(" ");
  out("No. of observation in the original data set:  ", pd.N_OBS_RECORDS);
  out("No. of observations processed:               ", pd.N_PSEUDO_READ);
  out(" ");
  status = 1;
}

}  // namespace

void GLMM_PSEUDO_DATA(PseudoData& pd, std::int32_t iter, std::int32_t& status) {
  connect_files();
  // The starting form is used only when no GLM rounds are set and this is round 0; in every other
  // case the solutions already in the store are used.
  const bool update = pd.MAX_GLM_IT != 0 || iter != 0;
  rewind_all();
  record_loop(pd, update, Phase::Glmm);
  count_check(pd, Phase::Glmm, status);
}

void GLM_PSEUDO_DATA(PseudoData& pd, std::int32_t iter, std::int32_t& status) {
  // Round 0 must come first, because only it connects the files. Later rounds rewind them and
  // write the pseudo data again from the start of the open file.
  const bool update = iter != 0;
  if (update)
    rewind_all();
  else {
    connect_files();
    rewind_all();
  }
  record_loop(pd, update, Phase::Glm);
  count_check(pd, Phase::Glm, status);
}

}  // namespace zav::mme
