// Allocation of a work array with the package's failure report: when the
// memory cannot be had, ALLOC_ERROR8 reports the routine, the array and the
// element count and ends the program with 16. RunContext::fail_alloc_in
// makes the next allocation of a named routine fail, so that the report
// can be reached on a machine that overcommits memory.
//
//   zav::checked_alloc(run, "MME_ALLOC", "ZHZ", zhz, maxzhz);       // vector or Array1
//   zav::checked_alloc_with(run, "ZAVBMM", "D_BLOCK", n1 * n2,
//                           [&] { d_block.assign(n1, n2, 0.0); });  // any allocation
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "common/memory/array1.h"
#include "common/run/alloc_error.h"

namespace zav {

// True (and the hook cleared) when the next allocation in `routine` is to fail.
bool take_injected_alloc_failure(RunContext& run, std::string_view routine);

// ALLOC_ERROR8 with the status and message of an exhausted memory (ENOMEM).
[[noreturn]] void report_alloc_failure(RunContext& run, std::string_view routine,
                                       std::string_view array, std::int64_t count);

template <class Allocate>
void checked_alloc_with(RunContext& run, std::string_view routine, std::string_view array,
                        std::int64_t count, Allocate&& allocate) {
  if (take_injected_alloc_failure(run, routine)) report_alloc_failure(run, routine, array, count);
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    report_alloc_failure(run, routine, array, count);
  } catch (const std::length_error&) {
    report_alloc_failure(run, routine, array, count);
  }
}

// v holds n elements (a negative n gives none), each `init`.
template <class T>
void checked_alloc(RunContext& run, std::string_view routine, std::string_view array,
                   std::vector<T>& v, std::int64_t n, const T& init = T{}) {
  checked_alloc_with(run, routine, array, n,
                     [&] { v.assign(static_cast<std::size_t>(n > 0 ? n : 0), init); });
}

// a holds elements lo..lo+n-1, each `init`.
template <class T>
void checked_alloc(RunContext& run, std::string_view routine, std::string_view array, Array1<T>& a,
                   std::int64_t n, const T& init = T{}, std::int64_t lo = 1) {
  checked_alloc_with(run, routine, array, n, [&] { a.assign(n, init, lo); });
}

}  // namespace zav
