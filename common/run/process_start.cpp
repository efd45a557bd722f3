#include "common/run/process_start.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/process/instrumented_build.h"
#include "common/process/stop.h"
#include "common/run/memory_exhausted.h"

// The library's thread counts, which its constructor fills from the
// environment (or the processor count) only while they are 0. Weak: a
// library without them keeps its own start.
extern "C" {
extern int blas_num_threads __attribute__((weak));
extern int blas_cpu_number __attribute__((weak));
}

namespace zav {

namespace {

// Runs before the C library and every other library is initialised: system
// calls and plain stores only (no instrumentation, no errno-setting calls
// whose result is needed).
__attribute__((no_sanitize("address", "undefined"))) void before_libraries(int, char**, char**) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  if (&blas_num_threads != nullptr && &blas_cpu_number != nullptr && blas_num_threads == 0) {
    blas_num_threads = 1;
    blas_cpu_number = 1;
  }
}

__attribute__((section(".preinit_array"),
               used)) void (*const kBeforeLibraries)(int, char**, char**) = before_libraries;

}  // namespace

void start_process() {
  take_stop_signals();
  take_uncaught_allocation_failures();
}

}  // namespace zav

#if !ZAV_INSTRUMENTED_BUILD
namespace {

using GetEnv = char* (*)(const char*);

// The caller's value of `name`, or, for the wait policy of the OpenMP
// runtime that the caller left unset (and GOMP_SPINCOUNT too), "PASSIVE".
char* environment_value(GetEnv real, const char* name) {
  if (real == nullptr) return nullptr;
  char* value = real(name);
  if (value != nullptr || std::strcmp(name, "OMP_WAIT_POLICY") != 0) return value;
  static char passive[] = "PASSIVE";
  return real("GOMP_SPINCOUNT") == nullptr ? passive : nullptr;
}

}  // namespace

// The environment as the libraries and the program read it (these come
// before the C library's): the caller's, with the wait policy above.
extern "C" char* getenv(const char* name) noexcept {
  static const auto real = reinterpret_cast<GetEnv>(dlsym(RTLD_NEXT, "getenv"));
  return environment_value(real, name);
}

extern "C" char* secure_getenv(const char* name) noexcept {
  static const auto real = reinterpret_cast<GetEnv>(dlsym(RTLD_NEXT, "secure_getenv"));
  return environment_value(real, name);
}
#endif
