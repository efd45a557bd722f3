#include "common/run/library_threads.h"

#include <omp.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/run/run_log.h"
#include "common/run/thread_count.h"

extern "C" {
void openblas_set_num_threads(int num_threads);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc);
}

namespace zav {

namespace {

constexpr std::int64_t kMb = 1 << 20;
// What the library maps for each thread: its work buffer (128 MB and a
// margin) and, for each thread beyond the first, a stack of the default
// size, as does the OpenMP runtime.
constexpr std::int64_t kBufferBytes = 130 * kMb;

std::int64_t thread_stack_bytes() {
  rlimit s{};
  if (getrlimit(RLIMIT_STACK, &s) != 0 || s.rlim_cur == RLIM_INFINITY) return 32 * kMb;
  return static_cast<std::int64_t>(s.rlim_cur);
}

// True when `bytes` of address space can be had now.
bool room_for(std::int64_t bytes) {
  void* p = mmap(nullptr, static_cast<std::size_t>(bytes), PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  munmap(p, static_cast<std::size_t>(bytes));
  return true;
}

// One product that every thread of the library takes part in: each thread
// maps its buffer before its share, so all of them are held afterwards.
void take_library_buffers() {
  constexpr int n = 256;
  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0), c(a.size(), 0.0);
  const double one = 1.0, zero = 0.0;
  dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, a.data(), &n, &zero, c.data(), &n);
}

}  // namespace

void set_library_threads(std::int32_t threads) {
  const int n = std::max<std::int32_t>(threads, 1);
  omp_set_num_threads(n);
  openblas_set_num_threads(n);
}

void set_library_threads(RunContext& run, std::int32_t threads) {
  refuse_stored_thread_count(run, threads);
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) {
    set_library_threads(threads);
    return;
  }
  const std::int64_t n = std::max<std::int32_t>(threads, 1);
  const std::int64_t need = n * kBufferBytes + 2 * (n - 1) * thread_stack_bytes();
  if (!room_for(need)) {
    const std::string limit = std::to_string(static_cast<std::int64_t>(as.rlim_cur) / kMb);
    fatal_stop(
        run,
        "Memory limit: the address-space limit (ulimit -v) of " + limit +
            " MB leaves no room for the linear-algebra library",
        "It takes " + std::to_string(need / kMb) + " MB for the " + std::to_string(n) +
            " thread(s) of the run (a buffer of 128 MB and stacks for each) besides the program",
        "Raise the limit, or give the run fewer threads (OMP_NUM_THREADS)");
  }
  set_library_threads(threads);
  take_library_buffers();
}

}  // namespace zav
