#include "gibbs/round_start.h"

#include <string>

#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/process/stop.h"
#include "common/run/run_services.h"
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

// A line of the note of a failed run, on the listing and in the run log.
void note_line(QornState& st, const std::string& text) {
  free_line(" ");
  free_line(text);
  log_line(st.run, " " + text);
}

std::string listed(const std::vector<std::string>& files) {
  std::string text;
  for (const std::string& f : files) text += (text.empty() ? "" : ", ") + f;
  return text;
}

void say_complete_results(QornState& st) {
  if (!st.results_begun) return;
  const std::string text = listed(st.complete_results);
  note_line(st, text.empty()                      ? "No result file of the chain is complete"
                : st.complete_results.size() == 1 ? "The result file " + text + " is complete"
                                                  : "The result files " + text + " are complete");
}

// The files of the rounds back to their size at the start of the stopped
// round, the rounds completed before kept; the names of those kept.
std::vector<std::string> cut_round_files(const RoundStart& s) {
  std::vector<std::string> kept;
  for (const auto& [unit, size] : s.file_sizes) {
    const std::string name = fio::inquire(unit).name;
    // A file that cannot be cut lacks some of its rounds: it is removed.
    if (fio::cut_to(unit, size).ok())
      kept.push_back(name);
    else
      (void)fio::close(unit, true);
  }
  return kept;
}

void take_back_round(QornState& st) {
  RoundStart& s = st.round_start;
  if (!s.in_round) return;
  s.in_round = false;
  const std::vector<std::string> kept = cut_round_files(s);
  if (s.completed < 1 || st.opt.type < 2) return;
  const std::int32_t round = s.round;
  // The first round of a later model's chain (analysis type 5): no round of
  // this chain is complete, and the restart files stay those of the chain
  // before, which its end wrote whole.
  if (round <= 1) {
    if (!kept.empty())
      note_line(st, "The files " + listed(kept) + " hold no round of this model's chain");
    return;
  }
  static_cast<ChainValues&>(st) = s.values;
  if (s.records_drawn) static_cast<RecordValues&>(st.rec) = s.records;
  st.chain.round = round;
  // The results of the chain of the completed rounds (analysis type 5: the
  // restart files of the model's chain).
  const bool results = st.opt.type != 5;
  if (results) {
    std::int32_t status = 0;
    GIBOUT(st, status);
  } else {
    st.failed_results.clear();
    write_restart_files(st);
  }
  const std::string rounds = "rounds 1 to " + std::to_string(round - 1);
  const std::string files =
      results ? "results and restart files of " + rounds : "restart files of the model's " + rounds;
  note_line(st, st.failed_results.empty() ? "The " + files + " are written"
                                          : "Of the " + files + ", " + listed(st.failed_results) +
                                                " could not be written");
  if (!kept.empty()) note_line(st, "The files " + listed(kept) + " hold " + rounds);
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
  // Analysis types 0 and 1 keep no results of a stopped chain: only their
  // per-round files are cut back.
  if (st.opt.type >= 2) {
    s.values = static_cast<const ChainValues&>(st);
    if (s.records_drawn) s.records = static_cast<const RecordValues&>(st.rec);
  }
  s.file_sizes.clear();
  for (const int u : kRoundFiles)
    if (fio::is_open(u)) s.file_sizes.emplace_back(u, fio::stream_position(u) - 1);
  // rjinfo of the reversible-jump chain; its record "starting", which the
  // first round replaces, is not kept.
  if (st.opt.type > 5 && fio::is_open(unit::kRjinfo))
    s.file_sizes.emplace_back(
        unit::kRjinfo, st.chain.rjinfo_started ? 0 : fio::stream_position(unit::kRjinfo) - 1);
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
