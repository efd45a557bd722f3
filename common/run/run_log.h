// The run log with the package's exit-code protocol: the status lines of a
// run on the screen and in the run log, and the one road by which a run
// ends as a failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "common/run/run_context.h"

namespace zav {

// The run log, connected on first use: the file named by the id and ".log"
// in the working directory, created or (when left from an earlier run)
// replaced. A log that cannot be opened ends the program with 16.
std::FILE* run_log_file(RunContext& run);

// One line on the screen (standard output) / in the run log (flushed).
void screen_line(std::string_view text);
void log_line(RunContext& run, std::string_view text);

// Status lines of the run log: one road for every program.
//
//   run_log_message  lines that return: the start and finish lines and the
//                    warnings that let the run go on;
//   fatal_stop       a failure: its lines on the screen and in the run log,
//                    then the end of the program (exit 127 for the code
//                    100000000, otherwise 16). It does not return.
//
// RUN_LOG is the documented entry of the package and takes the legacy code:
// absent or -1 starting, 0 finished, -9 a warning (these return); every
// other code goes to fatal_stop. Texts are used without trailing blanks.
// Library code that a caller could recover from returns a status and a
// message instead (see solve/direct_solver.h).
enum class LogMessage {
  Starting,  // " ID: Starting" (log only)
  Finished,  // " ID: Finished with exit code 0"
  Warning,   // " MESSAGE  : text1", text2 and text3 below; the run goes on
};
void run_log_message(RunContext& run, LogMessage kind, std::string_view text1 = {},
                     std::string_view text2 = {}, std::string_view text3 = {});
[[noreturn]] void fatal_stop(RunContext& run, std::string_view text1, std::string_view text2,
                             std::string_view text3, std::int32_t code = 16);

// Flushes the listing (standard output) and ends the run as a failure when
// a write of it failed (a full device): for a program that checks its
// listing while it runs, so that no result is written after it was lost.
void check_listing(RunContext& run);
// The same after writing out what the file layer holds of the listing: the
// check at each flush of the listing and before each result file.
void flush_listing(RunContext& run);

void RUN_LOG(RunContext& run, std::string_view text1, std::string_view text2,
             std::string_view text3, std::optional<std::int32_t> code = std::nullopt);

}  // namespace zav
