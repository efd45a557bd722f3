// The state of one program run that the run services share: the program
// id, the listing's page count, the run stamp, the run log and the
// directories of the run.
//
// One RunContext per program run, owned by the program's state object and
// passed to the routines that report or print page headers. Screen output
// goes to C stdout; the run log is its own std::FILE*, flushed after every
// line so that a crash never loses a status line.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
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

}  // namespace zav
