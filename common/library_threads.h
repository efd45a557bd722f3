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

// First in every program's main. The library reads its thread count from
// the environment once, when it is loaded (before main), and otherwise
// starts a worker per processor, each taking a 128 MB buffer: under an
// address-space limit those buffers take the room of the run, and a worker
// that cannot have its buffer retries for ever. When the environment does
// not set the count (OPENBLAS_NUM_THREADS), the program starts itself again
// with it set to 1, so that the library starts no worker until
// set_library_threads gives it the run's count. Should the new start fail,
// the run goes on as it is.
void start_with_one_library_thread(char** argv);

}  // namespace zav
