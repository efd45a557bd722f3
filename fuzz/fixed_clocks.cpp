// The clocks the programs read, fixed in every target: the wall clock
// (1 January 2000, 00:00:00, as the calendar of fixed_date.cpp; QORN seeds
// its generator from it when the options give no seed), the elapsed-time
// clocks (always 0) and the processor times of the process (always 0) that
// the phase timings of the sparse packages and the step timings store. What
// a target does with an input then does not depend on the time or the load
// of the machine, so a run from a fixed seed repeats. The program library's
// references to the clocks are renamed to these after it is built
// (fixed_clocks.syms, CMakeLists.txt); the fuzzer's own clocks, which time
// the runs and find the hangs, are untouched.
#include <sys/resource.h>

#include <cstdint>

// std::chrono::system_clock::now(), in nanoseconds since 1970.
extern "C" std::int64_t zav_fuzz_system_clock_now() {
  return std::int64_t{946684800} * 1000000000;
}

// std::chrono::steady_clock::now().
extern "C" std::int64_t zav_fuzz_steady_clock_now() {
  return 0;
}

extern "C" double zav_fuzz_omp_get_wtime() {
  return 0.0;
}

extern "C" int zav_fuzz_getrusage(int, rusage* use) {
  *use = rusage{};
  return 0;
}
