// Ending the program. Every "stop" of the package goes through stop_run, so
// that buffered output (standard output and every open file of the runtime
// file layer) is written out before the process ends with its status.
#pragma once

namespace zav {

// Closes every unit of the file layer (scratch files removed), flushes
// standard output, error and every other C stream, and ends the process
// with `status`, without waiting for the threads of the linear-algebra
// library.
[[noreturn]] void stop_run(int status);

// Closes every open unit and flushes standard output, each with a check, as
// stop_run does, but returns when everything was written; when something was
// not, the run ends there with status 16. For a last file that may only be
// written once all the others are known to be complete.
void close_outputs_or_stop();

// A program's note for a failed end (a non-zero status), such as what the
// failure leaves of its results: given once, before the files are closed,
// by the run log's failure lines (before their closing lines) or by
// stop_run. It may mark result files as whole (fio::set_result). nullptr
// clears it.
using FailureNote = void (*)(void* context);
void set_failure_note(FailureNote note, void* context);
void give_failure_note();
// Clears the note when it is the one given `context` (an object that ends
// withdraws its own note, never another's).
void withdraw_failure_note(const void* context);

// Stop signals. SIGTERM (a job scheduler's) and SIGINT (Ctrl-C) ask the run
// to stop: the handler only notes the signal, and the run ends at its next
// check (check_stop_signal, common/run/stop_signal.h) through the failure path,
// which keeps what completed rounds wrote. The first signal gives both back
// their default action, so a second one ends the process at once. A run
// that has not reached a check half a second after the signal (inside a
// library call or a blocked read) is ended from an alarm through the same
// failure path (stop_for_signal_now), or, when that is held up, at once with
// the message and exit 16: within a second of the signal either way.
// SIGPIPE is ignored: a write into a closed pipe fails as a write does.
void take_stop_signals();
// The end of the run for the stop signal `sig` through the program's run
// context (common/run/stop_signal.cpp); from the alarm of take_stop_signals.
[[noreturn]] void stop_for_signal_now(int sig);
// The stop signal that came (SIGTERM or SIGINT), once: 0 when none came or
// it was already taken, so that the stop it starts is not stopped again.
int take_stop_signal();

// True when standard output is a pipe whose reader has gone (`QORN | head
// -1` after head has ended): the listing can no longer be written, whether
// or not a write has failed yet. One poll of the descriptor, no write.
bool listing_reader_gone();

// For the fuzz targets only, which run a program many times in one process:
// when a handler is set, stop_run closes the units as at the end of a run
// and then calls it instead of ending the process; the handler must not
// return (it throws). No program sets one.
using StopHandler = void (*)(int status);
void set_stop_handler(StopHandler handler);

}  // namespace zav
