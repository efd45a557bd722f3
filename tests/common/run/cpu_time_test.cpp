/*
 * Checks that the processor-time calls agree with each other and that CPU_SECONDS carries single
 * precision.
 */
#include "common/run/cpu_time.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Waits on processor time, not wall time; volatile keeps the compiler from dropping the loop.
double busy(double seconds) {
  const double start = zav::process_cpu_seconds();
  volatile double x = 0;
  while (zav::process_cpu_seconds() - start < seconds)
    for (int i = 0; i < 10000; ++i) x = x + std::sqrt(static_cast<double>(i));
  return x;
}

TEST(CpuTime, ProcessorTimeInSinglePrecisionForms) {
  const double t0 = zav::CPU_SECONDS();
  busy(0.05);
  const double t1 = zav::CPU_SECONDS();
  EXPECT_GE(t1 - t0, 0.04);
  EXPECT_EQ(t1, static_cast<double>(static_cast<float>(t1)));  // a widened float

  std::int32_t ms = -1;
  const std::int32_t r = zav::CPU_MSEC(ms);
  EXPECT_EQ(r, ms);
  // The one millisecond of slack covers rounding between the two forms.
  EXPECT_GE(ms, static_cast<std::int32_t>(t1 * 1000.0) - 1);

  float s = -1;
  zav::GET_CPU_TIME(s);
  EXPECT_GE(s, static_cast<float>(t1));
  EXPECT_LE(s, static_cast<float>(zav::process_cpu_seconds()));
}

}  // namespace
