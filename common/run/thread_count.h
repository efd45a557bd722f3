// The thread count of an analysis program. ZAV1 stores the count of its own
// environment in MODINF; a job script sets the count on the step that
// computes, so a count set in the analysis program's own environment (the
// largest of KMP_NUM_THREADS, OMP_NUM_THREADS and MKL_NUM_THREADS, read as
// ZAV1 reads them) rules over the stored one. The listing says which.
#pragma once

#include <cstdint>
#include <string>

#include "common/run/run_context.h"

namespace zav {

struct ThreadCount {
  std::int32_t count = 1;   // at least 1
  std::int32_t stored = 1;  // the count of MODINF
  std::string variable;     // the variable that gave the count; empty: MODINF's
};

// The count of the run from the environment, or the stored one when no
// thread variable holds a count of 1 or more. A count above the 4096 that
// can be taken ends the run with a message naming the variable, or MODINF
// for a stored one (exit 16).
ThreadCount take_thread_count(RunContext& run, std::int32_t stored);

// The most threads a run can take: a count from a damaged work file would
// have the thread library allocate its team for it (tens of gigabytes).
constexpr std::int32_t kMaxThreads = 4096;

// Ends the run (exit 16) when the count MODINF stores is above kMaxThreads.
void refuse_stored_thread_count(RunContext& run, std::int32_t stored);

// The line of the listing that gives the count and where it came from.
std::string thread_count_line(const ThreadCount& t);

}  // namespace zav
