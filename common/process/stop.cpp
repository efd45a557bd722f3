#include "common/process/stop.h"

#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>

#include <dlfcn.h>

#include <atomic>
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
volatile std::sig_atomic_t g_stop_signal_taken = 0;
// Set once the run has taken SIGTERM and SIGINT.
std::atomic<bool> g_stop_signals_held{false};
// Alarms of the watch over a stop signal that the run has not reached.
volatile std::sig_atomic_t g_overdue_alarms = 0;

// A run that has not reached a check this long after a stop signal (inside
// a factorisation, an external solver, a blocked read) is ended from the
// alarm; when that end itself is held up (a lock of the interrupted code),
// the next alarm ends the process at once. Both well within a second.
constexpr long kStopGraceMicros = 500000;
constexpr long kStopLastMicros = 300000;

void set_action(int sig, void (*handler)(int), int extra_flags = 0) {
  struct sigaction a {};
  a.sa_handler = handler;
  sigemptyset(&a.sa_mask);
  // Interrupted reads and writes go on: a signal never fails a transfer.
  a.sa_flags = SA_RESTART | extra_flags;
  sigaction(sig, &a, nullptr);
}

void set_alarm(long micros) {
  itimerval t{};
  t.it_value.tv_sec = micros / 1000000;
  t.it_value.tv_usec = micros % 1000000;
  setitimer(ITIMER_REAL, &t, nullptr);
}

void write_all(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

extern "C" void end_overdue_stop(int) {
  if (g_stop_signal_taken != 0 && g_overdue_alarms == 0) return;  // the run's own stop is under way
  const std::sig_atomic_t alarms = g_overdue_alarms;
  g_overdue_alarms = alarms + 1;
  if (alarms == 0) {
    g_stop_signal_taken = 1;
    set_alarm(kStopLastMicros);
    stop_for_signal_now(g_stop_signal);
  }
  // Only calls that are safe in a signal handler from here on.
  const char* text = g_stop_signal == SIGINT
                         ? "\n MESSAGE  : The run was stopped by the signal SIGINT\n"
                         : "\n MESSAGE  : The run was stopped by the signal SIGTERM\n";
  for (const int fd : {1, 2}) {
    write_all(fd, text);
    write_all(fd, "\n Program terminates with exit code 16\n");
  }
  _exit(16);
}

extern "C" void note_stop_signal(int sig) {
  g_stop_signal = sig;
  set_action(SIGTERM, SIG_DFL);
  set_action(SIGINT, SIG_DFL);
  // May interrupt its own handler: the second alarm ends a first that hangs.
  set_action(SIGALRM, end_overdue_stop, SA_NODEFER);
  set_alarm(kStopGraceMicros);
}
}  // namespace

void take_stop_signals() {
  g_stop_signals_held = true;
  set_action(SIGPIPE, SIG_IGN);
  // A signal the caller ignores (SIGINT of a background job) stays ignored.
  for (const int sig : {SIGTERM, SIGINT}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      set_action(sig, note_stop_signal);
  }
}

int take_stop_signal() {
  if (g_stop_signal == 0 || g_stop_signal_taken != 0) return 0;
  g_stop_signal_taken = 1;
  set_alarm(0);  // the run stops of itself: no watch over it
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
  // A write that failed before this flush left no errno: a reader that has
  // gone is the cause then.
  const int listing_errno = errno != 0 ? errno : listing_reader_gone() ? EPIPE : EIO;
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

bool listing_reader_gone() {
  pollfd p{.fd = 1, .events = 0, .revents = 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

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

// The ordering library takes SIGTERM for its own error trap during each of
// its calls (through the System V signal call, which nothing else of the
// package's libraries uses): a stop signal would then make the ordering
// fail ("reordering failed") and the run would end without naming it. Once
// the run has taken its stop signals, those requests leave them as they are
// (the library's later restore alike); every other signal is the library's.
extern "C" __sighandler_t __sysv_signal(int sig, __sighandler_t handler) noexcept {
  if ((sig == SIGTERM || sig == SIGINT) && zav::g_stop_signals_held.load()) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
  }
  using SysvSignal = __sighandler_t (*)(int, __sighandler_t);
  static const auto next = reinterpret_cast<SysvSignal>(dlsym(RTLD_NEXT, "__sysv_signal"));
  if (next == nullptr) return SIG_ERR;
  return next(sig, handler);
}
