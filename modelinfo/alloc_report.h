// Allocation of record arrays with the package's failure report: a failed
// allocation goes to ALLOC_ERROR4 with the routine and variable names of the
// allocator, which reports on the listing and in the run log and ends the run
// with exit code 16. The failure hook of the run context
// (RunContext::fail_alloc_in, common/memory/checked_alloc.h) reaches the report in
// tests.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

#include "common/memory/checked_alloc.h"
#include "common/run/run_services.h"

namespace zav::modelinfo {

// Runs `alloc` (which sizes one array); on exhausted memory reports it.
template <class F>
void alloc_or_report(RunContext& run, std::string_view routine, std::string_view variable,
                     std::int64_t count, F&& alloc) {
  auto report = [&] {
    ALLOC_ERROR4(run, routine, variable, static_cast<std::int32_t>(count), ENOMEM,
                 std::string_view(std::strerror(ENOMEM)));
  };
  if (take_injected_alloc_failure(run, routine)) report();
  try {
    alloc();
  } catch (const std::bad_alloc&) {
    report();
  } catch (const std::length_error&) {
    report();
  }
}

// A negative count allocates zero elements.
inline std::int64_t nonneg(std::int64_t n) {
  return n > 0 ? n : 0;
}

}  // namespace zav::modelinfo
