// Allocation of record arrays with the package's failure report: a failed
// allocation goes to ALLOC_ERROR4 with the routine and variable names of the
// allocator, which reports on the listing and in the run log and ends the run
// with exit code 16.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string_view>

#include "common/run_services.h"

namespace zav::modelinfo {

// Status passed to the failure report when the system refuses memory.
inline constexpr std::int32_t kAllocFailStatus = 1;

// Runs `alloc` (which sizes one array); on exhausted memory reports it.
template <class F>
void alloc_or_report(RunContext& run, std::string_view routine, std::string_view variable,
                     std::int64_t count, F&& alloc) {
  try {
    alloc();
  } catch (const std::bad_alloc&) {
    ALLOC_ERROR4(run, routine, variable, static_cast<std::int32_t>(count), kAllocFailStatus,
                 std::string_view("Cannot allocate memory"));
  } catch (const std::length_error&) {
    ALLOC_ERROR4(run, routine, variable, static_cast<std::int32_t>(count), kAllocFailStatus,
                 std::string_view("Cannot allocate memory"));
  }
}

// A negative count allocates zero elements.
inline std::int64_t nonneg(std::int64_t n) { return n > 0 ? n : 0; }

}  // namespace zav::modelinfo
