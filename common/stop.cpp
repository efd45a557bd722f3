#include "common/stop.h"

#include <csignal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "common/fio/units.h"

namespace zav {

namespace {
StopHandler g_stop_handler = nullptr;
FailureNote g_failure_note = nullptr;
void* g_failure_context = nullptr;
// Set by the signal handler, read by the run's checks (main thread).
volatile std::sig_atomic_t g_stop_signal = 0;
bool g_stop_signal_taken = false;

void set_action(int sig, void (*handler)(int)) {
  struct sigaction a {};
  a.sa_handler = handler;
  sigemptyset(&a.sa_mask);
  // Interrupted reads and writes go on: a signal never fails a transfer.
  a.sa_flags = SA_RESTART;
  sigaction(sig, &a, nullptr);
}

extern "C" void note_stop_signal(int sig) {
  g_stop_signal = sig;
  set_action(SIGTERM, SIG_DFL);
  set_action(SIGINT, SIG_DFL);
}
}  // namespace

void take_stop_signals() {
  set_action(SIGPIPE, SIG_IGN);
  // A signal the caller ignores (SIGINT of a background job) stays ignored.
  for (const int sig : {SIGTERM, SIGINT}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      set_action(sig, note_stop_signal);
  }
}

int take_stop_signal() {
  if (g_stop_signal == 0 || g_stop_signal_taken) return 0;
  g_stop_signal_taken = true;
  return g_stop_signal;
}

void set_failure_note(FailureNote note, void* context) {
  g_failure_note = note;
  g_failure_context = context;
}

void withdraw_failure_note(const void* context) {
  if (g_failure_note != nullptr && g_failure_context == context) set_failure_note(nullptr, nullptr);
}

void give_failure_note() {
  const FailureNote note = g_failure_note;
  g_failure_note = nullptr;  // once, also when the note itself stops
  if (note != nullptr) note(g_failure_context);
}

void set_stop_handler(StopHandler handler) {
  g_stop_handler = handler;
}

namespace {

// Closes every unit with a check and flushes standard output; reports each
// file that could not be written completely on standard error. True when
// everything was written.
bool close_outputs_checked(bool run_failed) {
  std::cout.flush();
  errno = 0;
  const bool listing_lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int listing_errno = errno != 0 ? errno : EIO;
  const std::vector<std::string> failures = fio::close_all_units(run_failed);
  if (listing_lost) {
    std::fprintf(stderr, " Error writing the listing (standard output): %s\n",
                 std::strerror(listing_errno));
  }
  for (const std::string& m : failures) std::fprintf(stderr, " %s\n", m.c_str());
  return !listing_lost && failures.empty();
}

// Ends the process once every file is written and closed. The library
// teardown of exit() is left out: the linear-algebra library's shutdown
// joins its worker threads, and a worker that waits for memory under an
// address-space limit never returns, so exit() would never end the run.
// Nothing of the package's is lost: the units are closed, the run log is
// written line by line and the C streams are flushed here. Under the
// address sanitizer, whose leak check runs in exit(), exit() is kept.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  std::exit(status);
#else
  std::_Exit(status);
#endif
}

[[noreturn]] void exit_after_failed_write() {
  std::fprintf(stderr, " Program terminates with exit code 16\n");
  end_process(16);
}

}  // namespace

void stop_run(int status) {
  if (status != 0) give_failure_note();
  if (g_stop_handler != nullptr) {
    std::fflush(stdout);
    (void)fio::close_all_units(status != 0);
    g_stop_handler(status);
    std::abort();  // a handler that returns
  }
  // Every file is closed with a check here, standard output included: a run
  // whose listing or result files could not be written completely never
  // ends with status 0 (the files that failed are removed).
  if (!close_outputs_checked(status != 0) && status == 0) exit_after_failed_write();
  end_process(status);
}

void close_outputs_or_stop() {
  if (g_stop_handler != nullptr) {
    std::fflush(stdout);
    return;
  }
  if (!close_outputs_checked(false)) exit_after_failed_write();
}

}  // namespace zav
