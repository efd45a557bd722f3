// The end of a run for a stop signal (SIGTERM, SIGINT; stop.h notes it):
// through the run's failure path, which keeps what completed rounds
// wrote.
#include <csignal>
#include <string>

#include "common/process/stop.h"
#include "common/run/run_log.h"
#include "common/run/stop_signal.h"

namespace zav {

namespace {
std::string stopped_by(int sig) {
  const char* name = sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "a signal";
  return std::string("The run was stopped by the signal ") + name;
}
}  // namespace

void check_stop_signal(RunContext& run) {
  const int sig = take_stop_signal();
  if (sig == 0) return;
  fatal_stop(run, stopped_by(sig), "", "", sig);
}

void stop_for_signal_now(int sig) {
  if (RunContext* run = current_run()) fatal_stop(*run, stopped_by(sig), "", "", sig);
  screen_line(" ");
  screen_line(" MESSAGE  : " + stopped_by(sig));
  screen_line(" ");
  screen_line(" Program terminates with exit code 16");
  stop_run(16);
}

}  // namespace zav
