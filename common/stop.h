// Ending the program. Every "stop" of the package goes through stop_run, so
// that buffered output (standard output and every open file of the runtime
// file layer) is written out before the process ends with its status.
#pragma once

namespace zav {

// Flushes standard output and error and ends the process with `status`
// (atexit handlers run, so files registered with the file layer are flushed
// and scratch files removed).
[[noreturn]] void stop_run(int status);

// For the fuzz targets only, which run a program many times in one process:
// when a handler is set, stop_run closes the units as at the end of a run
// and then calls it instead of ending the process; the handler must not
// return (it throws). No program sets one.
using StopHandler = void (*)(int status);
void set_stop_handler(StopHandler handler);

}  // namespace zav
