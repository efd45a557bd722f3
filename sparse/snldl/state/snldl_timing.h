// Processor and elapsed seconds of one phase, for the pair of real
// parameters the phase fills.
#pragma once

#include <chrono>

#include "common/run/cpu_time.h"
#include "sparse/snldl/state/snldl_state.h"

namespace zav::snldl {

class PhaseClock {
 public:
  PhaseClock() : cpu_(process_cpu_seconds()), wall_(std::chrono::steady_clock::now()) {}
  // rpar(cpu_param) = processor seconds (double), rpar(cpu_param + 1) =
  // elapsed clock counts over the count rate in single precision.
  void store(PackageState& s, int cpu_param) const {
    using ns = std::chrono::nanoseconds;
    const auto counts =
        std::chrono::duration_cast<ns>(std::chrono::steady_clock::now() - wall_).count();
    s.rpar(cpu_param) = process_cpu_seconds() - cpu_;
    s.rpar(cpu_param + 1) = static_cast<double>(static_cast<float>(counts) / 1.0e9f);
  }

 private:
  double cpu_;
  std::chrono::steady_clock::time_point wall_;
};

}  // namespace zav::snldl
