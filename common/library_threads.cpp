/*
 * Gives OpenMP and OpenBLAS the same thread count, and restarts the program so that OpenBLAS loads
 * with its variable set.
 */
#include "common/library_threads.h"

#include <omp.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

extern "C" void openblas_set_num_threads(int num_threads);

namespace zav {

void set_library_threads(std::int32_t threads) {
  const int n = std::max<std::int32_t>(threads, 1);
  omp_set_num_threads(n);
  openblas_set_num_threads(n);
}

void start_with_one_library_thread(char** argv) {
  static constexpr const char* kVariable = "OPENBLAS_NUM_THREADS";
  // The variable survives execv, so the restarted program returns here instead of restarting
  // again.
  if (std::getenv(kVariable) != nullptr || setenv(kVariable, "1", 1) != 0) return;
  execv("/proc/self/exe", argv);
}

}  // namespace zav
