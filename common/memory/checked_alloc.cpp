/*
 * Decides by exact routine name whether an allocation must fail, and passes failed ones to
 * ALLOC_ERROR8 as ENOMEM.
 */
#include "common/memory/checked_alloc.h"

#include <cerrno>

#include "common/run/memory_exhausted.h"

namespace zav {

bool take_injected_alloc_failure(RunContext& run, std::string_view routine) {
  // The empty test keeps an unset hook from matching an empty routine name.
  if (run.fail_alloc_in.empty() || run.fail_alloc_in != routine) return false;
  // Cleared on the match, so one request fails one allocation.
  run.fail_alloc_in.clear();
  return true;
}

void report_alloc_failure(RunContext& run, std::string_view routine, std::string_view array,
                          std::int64_t count) {
  ALLOC_ERROR8(run, routine, array, count, ENOMEM, memory_exhausted_text());
}

}  // namespace zav
