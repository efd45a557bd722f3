// Run services shared by the five programs: the run log with the package's
// exit-code protocol, allocation-failure reports, the page header, the
// run-environment report and the integer-to-text conversion.
//
// One RunContext per program run, owned by the program's state object and
// passed to the routines that report or print page headers. Screen output
// goes to C stdout; the run log is its own std::FILE*, flushed after every
// line so that a crash never loses a status line.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace zav {

// The 32-character title printed in every page header.
inline constexpr std::string_view kPackageTitle = "ZAV mixed model package         ";

struct RunContext {
  std::string program_id;                   // 8 characters, blank padded ("ZAV1    ")
  std::int32_t line_count = 0;              // lines on the current listing page
  std::array<std::int32_t, 6> run_stamp{};  // day, month, year, hour, minute, second
  std::FILE* log = nullptr;          // the run log (program id + ".log"), opened on first use
  std::string title{kPackageTitle};  // package title of the page header (32 characters)
  std::string work_dir;              // working directory, set by PRINT_RUN_ENVIRONMENT
  std::string submit_dir;            // first line of ST_DIR, empty when there is none

  // Test hook: the next checked_alloc (common/memory/checked_alloc.h) called with
  // this routine name fails as an exhausted memory would. Empty: none.
  // Taken from the environment variable ZAV_FAIL_ALLOC when it is set, so
  // that end-to-end tests can reach the allocation reports of a program.
  std::string fail_alloc_in;

  explicit RunContext(std::string_view id = "");
  ~RunContext();
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  std::string id() const;  // program id without trailing blanks
};

// The context of the program's run (the first one made and not yet gone),
// for the ends that come from outside the run's own calls (an allocation
// failure no report catches, a stop signal the run does not reach); nullptr
// before the program has made it.
RunContext* current_run();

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

// Ends the run through fatal_stop, naming the signal in the listing and the
// run log, when a stop signal (SIGTERM, SIGINT) has come; the failure note
// of the program keeps what its completed rounds wrote. Called where a run
// can stop: at every check of the listing below, and in the rounds and
// passes of the programs.
void check_stop_signal(RunContext& run);

// Flushes the listing (standard output) and ends the run as a failure when
// a write of it failed (a full device): for a program that checks its
// listing while it runs, so that no result is written after it was lost.
void check_listing(RunContext& run);
// The same after writing out what the file layer holds of the listing: the
// check at each flush of the listing and before each result file.
void flush_listing(RunContext& run);

void RUN_LOG(RunContext& run, std::string_view text1, std::string_view text2,
             std::string_view text3, std::optional<std::int32_t> code = std::nullopt);

// Allocation-failure reports on the screen and in the run log; exit 16.
[[noreturn]] void ALLOC_ERROR4(RunContext& run, std::string_view routine, std::string_view array,
                               std::int32_t count, std::int32_t status,
                               std::optional<std::string_view> message = std::nullopt);
[[noreturn]] void ALLOC_ERROR8(RunContext& run, std::string_view routine, std::string_view array,
                               std::int64_t count, std::int32_t status,
                               std::optional<std::string_view> message = std::nullopt);
// A failed release: report on the screen only, exit 16 (in ZAV1 through
// DIRECTIVE_ERROR_STOP).
[[noreturn]] void DEALLOC_ERROR(RunContext& run, std::string_view routine, std::string_view array,
                                std::int32_t status);

// Page header on standard output (a "1" in column 1 unless line_count is 0,
// program id, title, run stamp) and an empty line; sets run.line_count to 2.
void BANNER(RunContext& run);

// Execution host, submission directory (first line of ST_DIR, when that file
// exists) and working directory on the listing; sets run.work_dir and
// run.submit_dir. An ST_DIR without a first line ends the program with 16.
void PRINT_RUN_ENVIRONMENT(RunContext& run);

// Fatal stop after errors in the directives (data-preparation program).
// With copy_listing set and a file ZAV_LOG present, prints a page header and
// copies the directive listing ZAV_LOG first. Always exit 16.
[[noreturn]] void DIRECTIVE_ERROR_STOP(RunContext& run,
                                       std::optional<bool> copy_listing = std::nullopt);

// Left-adjusted decimal text of value, checked against the caller's text
// length: a value that needs more than `length` characters stops with 16.
// Returns the text (without padding); its size is the function result of
// the original routine.
std::string INT_TO_TEXT(std::int32_t value, std::size_t length = 20);
std::string INT8_TO_TEXT(std::int64_t value, std::size_t length = 20);

}  // namespace zav
