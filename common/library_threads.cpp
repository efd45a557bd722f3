#include "common/library_threads.h"

#include <omp.h>

#include <algorithm>

extern "C" void openblas_set_num_threads(int num_threads);

namespace zav {

void set_library_threads(std::int32_t threads) {
  const int n = std::max<std::int32_t>(threads, 1);
  omp_set_num_threads(n);
  openblas_set_num_threads(n);
}

}  // namespace zav
