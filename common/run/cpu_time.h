// Processor time of the process (user plus kernel), the clock of the
// package's timings.
#pragma once

#include <cstdint>

namespace zav {

// Processor time used so far, in seconds, at the clock's full resolution.
double process_cpu_seconds();

// The same read as a single-precision number of seconds, returned widened
// to double (the clock of the sparse packages and the iterative methods).
double CPU_SECONDS();

// Milliseconds: the single-precision seconds times 1000 truncated toward
// zero; stored in msec and returned.
std::int32_t CPU_MSEC(std::int32_t& msec);

// Seconds as a single-precision number.
void GET_CPU_TIME(float& seconds);

}  // namespace zav
