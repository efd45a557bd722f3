/*
 * Keeps one process-wide pointer to the run's context and writes the run's lines to the screen and
 * the log. The constructor registers a context and the destructor withdraws it, which lets code
 * without a RunContext at hand reach the run through current_run. log_line opens the log through
 * run_log_file on first use.
 */
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/fio/text_fields.h"
#include "common/process/stop.h"
#include "common/run/run_log.h"

namespace zav {

namespace {
std::atomic<RunContext*> g_current_run{nullptr};
}  // namespace

RunContext::RunContext(std::string_view id_text) : program_id(pad_right(id_text, 8)) {
  if (const char* hook = std::getenv("ZAV_FAIL_ALLOC")) fail_alloc_in = hook;
  RunContext* none = nullptr;
  // Fills only an empty slot: a second context made while the first lives leaves the pointer
  // alone.
  g_current_run.compare_exchange_strong(none, this);
}

RunContext::~RunContext() {
  RunContext* self = this;
  g_current_run.compare_exchange_strong(self, nullptr);
  if (log != nullptr) std::fclose(log);
}

RunContext* current_run() {
  return g_current_run.load();
}

std::string RunContext::id() const {
  return std::string(trim_right(program_id));
}

std::FILE* run_log_file(RunContext& run) {
  if (run.log == nullptr) {
    // A log left from an earlier run is replaced: only this run's status
    // lines belong in it.
    const std::string name = run.id() + ".log";
    run.log = std::fopen(name.c_str(), "w");
    if (run.log == nullptr) {
      // Goes to standard error and straight to stop_run, since fatal_stop would itself call
      // run_log_file and come back here.
      std::fprintf(stderr, "Cannot open the run log %s: %s\n", name.c_str(), std::strerror(errno));
      stop_run(16);
    }
  }
  return run.log;
}

void screen_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void log_line(RunContext& run, std::string_view text) {
  std::FILE* f = run_log_file(run);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
  if (std::fflush(f) != 0) {
    std::fprintf(stderr, "Cannot write the run log %s.log: %s\n", run.id().c_str(),
                 std::strerror(errno));
    stop_run(16);
  }
}

}  // namespace zav
