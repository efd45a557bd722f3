// The thread count of the linear-algebra library (OpenBLAS) and of the
// OpenMP runtime, set to the run's thread count (the one ZAV1 takes from
// the thread variables and stores in MODINF). Left to itself the library
// starts one thread per processor, which on a busy machine makes small
// dense solves many times slower. Every analysis program calls this once
// after reading MODINF; a count below 1 is taken as 1.
#pragma once

#include <cstdint>

namespace zav {

void set_library_threads(std::int32_t threads);

}  // namespace zav
