#include "common/run/thread_count.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/run/run_log.h"
namespace zav {

namespace {

// The value of a thread variable, 0 when it is not set or not an integer.
long long variable_count(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return 0;
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(v, &end, 10);
  if (end == v || errno != 0) return 0;
  // As a list-directed read takes it: the value ends at a blank, a comma
  // or a slash.
  return *end == '\0' || *end == ' ' || *end == '\t' || *end == ',' || *end == '/' ? n : 0;
}

}  // namespace

void refuse_stored_thread_count(RunContext& run, std::int32_t stored) {
  if (stored > kMaxThreads)
    fatal_stop(run,
               "ERROR - the run asks for " + std::to_string(stored) + " threads, more than the " +
                   std::to_string(kMaxThreads) + " that can be taken",
               "The model information file MODINF gives the thread count that ZAV1 wrote",
               "Run ZAV1 again, with a thread count of at most " + std::to_string(kMaxThreads));
}

ThreadCount take_thread_count(RunContext& run, std::int32_t stored) {
  // A stored count beyond what can be taken comes from a damaged work file,
  // whatever count rules the run.
  refuse_stored_thread_count(run, stored);
  ThreadCount t;
  t.stored = stored;
  long long best = 0;
  for (const char* name : {"KMP_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"}) {
    const long long n = variable_count(name);
    if (n > best) {
      best = n;
      t.variable = name;
    }
  }
  if (best > kMaxThreads)
    fatal_stop(run,
               "ERROR - " + t.variable + "=" + std::to_string(best) + " asks for more than the " +
                   std::to_string(kMaxThreads) + " threads that can be taken",
               "Give the run a thread count of at most " + std::to_string(kMaxThreads), "");
  t.count = best >= 1 ? static_cast<std::int32_t>(best) : std::max<std::int32_t>(stored, 1);
  return t;
}

std::string thread_count_line(const ThreadCount& t) {
  const std::string n = std::to_string(t.count);
  if (t.variable.empty())
    return " Threads of the run: " + n +
           ", as ZAV1 stored in MODINF (no thread variable is set for this run)";
  return " Threads of the run: " + n + ", from " + t.variable + " of this run (ZAV1 stored " +
         std::to_string(t.stored) + " in MODINF)";
}

}  // namespace zav
