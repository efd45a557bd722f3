/*
 * Turns a failed allocation into the run's error report, naming the address-space limit when one
 * is set, and lets a run request such a failure for a named routine.
 */
#include "common/checked_alloc.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zav {

bool take_injected_alloc_failure(RunContext& run, std::string_view routine) {
  if (run.fail_alloc_in.empty() || run.fail_alloc_in != routine) return false;
  // Clearing the name makes the request fire once: the routine's next allocation is not failed.
  run.fail_alloc_in.clear();
  return true;
}

void report_alloc_failure(RunContext& run, std::string_view routine, std::string_view array,
                          std::int64_t count) {
  std::string message = std::strerror(ENOMEM);
  // Under an address-space limit the report names it: the likely cause.
  if (rlimit as{}; getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
    message += " under the address-space limit (ulimit -v) of " +
               std::to_string(static_cast<std::int64_t>(as.rlim_cur >> 20)) + " MB";
  ALLOC_ERROR8(run, routine, array, count, ENOMEM, message);
}

}  // namespace zav
