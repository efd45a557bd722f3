/*
 * Sums the user and kernel time that getrusage gives for the process, and hands it out in several
 * precisions and units. A failed getrusage reads as 0 seconds.
 */
#include "common/run/cpu_time.h"

#include <sys/resource.h>

namespace zav {

double process_cpu_seconds() {
  rusage use{};
  if (getrusage(RUSAGE_SELF, &use) != 0) return 0.0;
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

double CPU_SECONDS() {
  return static_cast<double>(static_cast<float>(process_cpu_seconds()));
}

std::int32_t CPU_MSEC(std::int32_t& msec) {
  const float seconds = static_cast<float>(process_cpu_seconds());
  // The cast drops the fraction: 1.2345 s gives 1234.
  msec = static_cast<std::int32_t>(seconds * 1000.0f);
  return msec;
}

void GET_CPU_TIME(float& seconds) {
  seconds = static_cast<float>(process_cpu_seconds());
}

}  // namespace zav
