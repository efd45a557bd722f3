// The thread count of the linear-algebra library (OpenBLAS) and of the
// OpenMP runtime, set to the run's thread count (the one ZAV1 takes from
// the thread variables and stores in MODINF). Left to itself the library
// starts one thread per processor, which on a busy machine makes small
// dense solves many times slower. Every analysis program calls this once
// after reading MODINF; a count below 1 is taken as 1. The library starts
// with one thread (common/run/process_start.h).
#pragma once

#include <cstdint>

#include "common/run/run_context.h"

namespace zav {

void set_library_threads(std::int32_t threads);

// The same for an analysis program, whose dense algebra takes the library's
// work buffers: each thread of the library maps a buffer of 128 MB on its
// first product, and one that cannot have it waits for memory for ever.
// Under an address-space limit (ulimit -v) the room for the buffers of the
// run's threads is checked first, and the buffers are taken at once, before
// the program's arrays can take their room; a limit without that room ends
// the run here with a message that names it (exit 16). Without a limit
// nothing is done beyond the count.
void set_library_threads(RunContext& run, std::int32_t threads);

}  // namespace zav
