#include "common/run/memory_exhausted.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "common/process/instrumented_build.h"
#include "common/process/stop.h"
#include "common/run/run_log.h"

namespace zav {

std::string memory_exhausted_text() {
  std::string text = std::strerror(ENOMEM);
  if (rlimit as{}; getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
    text += " under the address-space limit (ulimit -v) of " +
            std::to_string(static_cast<std::int64_t>(as.rlim_cur >> 20)) + " MB";
  return text;
}

namespace {
// The first thread that runs out of memory reports it; any other waits for
// the end of the process.
std::atomic<bool> g_reporting{false};
}  // namespace

void stop_memory_exhausted(std::string_view what) {
  if (g_reporting.exchange(true)) {
    for (;;) pause();
  }
  const std::string text = memory_exhausted_text();
  if (RunContext* run = current_run()) fatal_stop(*run, what, text, "");
  screen_line(" ");
  screen_line(" " + std::string(what));
  screen_line(" " + text);
  screen_line(" Program terminates with exit code 16");
  stop_run(16);
}

namespace {

[[noreturn]] void end_uncaught() {
  if (const std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      stop_memory_exhausted("Out of memory: an allocation of the run failed");
    } catch (const std::length_error&) {
      stop_memory_exhausted("Out of memory: an allocation of the run failed");
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

void take_uncaught_allocation_failures() {
  std::set_terminate(end_uncaught);
}

}  // namespace zav

#if !ZAV_INSTRUMENTED_BUILD
// Every thread of the process is started here, the runtime's and the
// libraries' too (this definition comes before the C library's): a thread
// that cannot be had for want of memory ends the run with the package's
// message, where the runtime would end it with its own and status 1.
extern "C" int pthread_create(pthread_t* __restrict thread, const pthread_attr_t* __restrict attr,
                              void* (*start)(void*), void* __restrict arg) noexcept {
  using Start = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "pthread_create"));
  if (next == nullptr) return EAGAIN;
  const int rc = next(thread, attr, start, arg);
  if (rc == EAGAIN || rc == ENOMEM)
    zav::stop_memory_exhausted("Out of memory: a thread of the run could not be started");
  return rc;
}
#endif
