// Reports of failed allocations and releases of work arrays.
#include <string>

#include <sys/resource.h>

#include "common/fio/format.h"
#include "common/fio/text_fields.h"
#include "common/process/stop.h"
#include "common/run/alloc_error.h"
#include "common/run/directive_error_stop.h"
#include "common/run/memory_exhausted.h"
#include "common/run/run_log.h"

namespace zav {

namespace {

// Ends the run with status 16 when an array cannot be allocated or released. The two allocation
// entry points differ only in the width of the count and feed one shared report, which goes to the
// screen first and then to the run log before the stop. The release report goes to the screen
// alone, and one program leaves through DIRECTIVE_ERROR_STOP instead. No report returns, so
// nothing after a call to one is executed.
bool getrlimit_as_set() {
  rlimit as{};
  return getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY;
}

[[noreturn]] void ALLOC_ERROR(RunContext& run, std::string_view routine_in,
                              std::string_view array_in, std::int64_t count, std::int32_t status,
                              std::optional<std::string_view> message) {
  run_log_file(run);
  const std::string id = run.id();
  const std::string routine(trim_right(routine_in));
  const std::string array(trim_right(array_in));
  // A report without a message of its own names the memory limit of the
  // process, the likely cause, when one is set.
  std::string limit_text;
  // A caller's own message takes precedence, and the limit is looked up only without one. With
  // neither, message stays empty and both reports omit that line.
  if (!message && getrlimit_as_set()) {
    limit_text = memory_exhausted_text();
    // message is only a view: its characters live in limit_text, declared outside this block so
    // that they last through both reports.
    message = limit_text;
  }

  screen_line(" ");
  screen_line(" " + id + ": FATAL ERROR");
  screen_line(" ");
  screen_line(" Trying to allocate memory for: " + array);
  screen_line(" With elements                : " + std::to_string(count));
  screen_line(" Retur status from allocate   : " + std::to_string(status));
  if (message) screen_line(" Error messaged               : " + std::string(trim_right(*message)));
  screen_line(" Called in                    : " + routine);
  screen_line(" ");
  screen_line(" Program terminates with exit code 16");

  log_line(run, id + " FATAL ERROR");
  log_line(run, std::string(11, ' '));
  log_line(run, "Trying to allocate memory for: " + array);
  log_line(run, "With elements                : " + fio::format_text("(I9)", count));
  log_line(run, "Retur status from allocate   : " + fio::format_text("(I9)", status));
  if (message) log_line(run, "Error messaged               : " + std::string(trim_right(*message)));
  log_line(run, "Called in                    : " + routine);
  log_line(run, " ");
  log_line(run, "Program terminates with exit code 16");
  stop_run(16);
}

}  // namespace

void ALLOC_ERROR4(RunContext& run, std::string_view routine, std::string_view array,
                  std::int32_t count, std::int32_t status,
                  std::optional<std::string_view> message) {
  ALLOC_ERROR(run, routine, array, static_cast<std::int64_t>(count), status, message);
}

void ALLOC_ERROR8(RunContext& run, std::string_view routine, std::string_view array,
                  std::int64_t count, std::int32_t status,
                  std::optional<std::string_view> message) {
  ALLOC_ERROR(run, routine, array, count, status, message);
}

void DEALLOC_ERROR(RunContext& run, std::string_view routine, std::string_view array,
                   std::int32_t status) {
  screen_line(" ERROR");
  screen_line(" ");
  screen_line(" Trying to deallocate                  : " + std::string(array));
  screen_line(" Retur status from deallocate          : " + std::to_string(status));
  screen_line(" Called in subroutine(function/program): " + std::string(routine));
  // Only the first four characters are compared, so whatever follows ZAV1 in the id does not
  // matter. The call passes no listing flag, so the directive listing is not copied. It does not
  // return: the closing lines below are for the other programs.
  if (run.program_id.compare(0, 4, "ZAV1") == 0) DIRECTIVE_ERROR_STOP(run);
  screen_line(" ");
  screen_line(" Program terminates");
  stop_run(16);
}

}  // namespace zav
