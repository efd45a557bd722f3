#include "gibbs/round_start.h"

#include <string>

#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/run_services.h"
#include "common/stop.h"
#include "gibbs/chain_output.h"
#include "gibbs/qorn_listing.h"
#include "gibbs/restart.h"

namespace zav::gibbs {

namespace {

// Whether the rounds of the model change the records: the values drawn for
// latent, censored and missing traits, the components of a mixture and the
// class-effect covariates.
bool rounds_change_records(const QornState& st) {
  for (std::int32_t t = 1; t <= st.NT; ++t)
    if (restart_values_record(st, t) || restart_drawn_values(st, t)) return true;
  return st.MIXZ_LAST.size() > 0 || st.ccov.active();
}

// The files that get lines in the rounds.
constexpr int kRoundFiles[] = {unit::kGibSamples, unit::kPy,    unit::kSolSamples,
                               unit::kResSamples, unit::kMixPi, unit::kThreshold};

void say_complete_results(QornState& st) {
  if (!st.results_begun) return;
  std::string text;
  for (const std::string& f : st.complete_results) text += (text.empty() ? "" : ", ") + f;
  text = text.empty()                      ? "No result file of the chain is complete"
         : st.complete_results.size() == 1 ? "The result file " + text + " is complete"
                                           : "The result files " + text + " are complete";
  free_line(" ");
  free_line(text);
  log_line(st.run, " " + text);
}

void take_back_round(QornState& st) {
  RoundStart& s = st.round_start;
  const bool keep = s.in_round && s.completed >= 1 && st.opt.type >= 2;
  s.in_round = false;
  if (!keep) return;
  const std::int32_t round = s.round;
  static_cast<ChainValues&>(st) = s.values;
  if (s.records_drawn) static_cast<RecordValues&>(st.rec) = s.records;
  for (const auto& [unit, size] : s.file_sizes) (void)fio::cut_to(unit, size);
  st.chain.round = round;
  free_line(" ");
  free_line("The results and restart files of rounds 1 to " + std::to_string(round - 1) +
            " are written");
  if (st.opt.type <= 4) {
    std::int32_t status = 0;
    GIBOUT(st, status);
  } else {
    write_restart_files(st);
  }
}

void round_stop_work(void* context) {
  QornState& st = *static_cast<QornState*>(context);
  take_back_round(st);
  say_complete_results(st);
}

}  // namespace

void register_stop_work(QornState& st) {
  set_failure_note(round_stop_work, &st);
}

bool keep_round_start(QornState& st, std::int32_t round) {
  RoundStart& s = st.round_start;
  if (s.in_round && s.round == round) return false;
  if (!s.sized) {
    s.sized = true;
    s.records_drawn = rounds_change_records(st);
  }
  if (s.in_round) ++s.completed;  // the round before ended without end_of_round
  s.in_round = true;
  s.round = round;
  s.values = static_cast<const ChainValues&>(st);
  if (s.records_drawn) s.records = static_cast<const RecordValues&>(st.rec);
  s.file_sizes.clear();
  for (const int u : kRoundFiles)
    if (fio::is_open(u)) s.file_sizes.emplace_back(u, fio::stream_position(u) - 1);
  // A stop signal, or a listing that can no longer be written (a closed
  // pipe), ends the run here, its files those of the rounds before.
  check_listing(st.run);
  return true;
}

void end_of_round(QornState& st) {
  RoundStart& s = st.round_start;
  if (!s.in_round) return;
  s.in_round = false;
  ++s.completed;
}

}  // namespace zav::gibbs
