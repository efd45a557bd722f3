// CPU and elapsed times of the steps of a run, written into the run log.
// Two independent clocks: clock 1 for the steps of a whole program, clock 2
// (indented lines) for the sub-steps inside one routine.
//
//   STEP_TIMING(run, timer, 0, 1, "ZAV5");          // start clock 1
//   STEP_TIMING(run, timer, 1, 1, "Read data");     // time since the last step
//   STEP_TIMING(run, timer, 2, 1, "ZAV5");          // total since the start
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "common/run/run_context.h"

namespace zav {

struct StepTimer {
  struct Clock {
    double cpu_start = 0, wall_start = 0;  // at code 0
    double cpu_prev = 0, wall_prev = 0;    // at the previous step line
    double cpu_last = 0, wall_last = 0;    // latest step reading (code 1)
    double cpu_total = 0, wall_total = 0;  // at the last total (code 2)
  };
  std::array<Clock, 2> clocks{};
  // Time sources: process CPU seconds and the OpenMP wall clock. Tests may
  // replace them.
  std::function<double()> cpu_clock;
  std::function<double()> wall_clock;

  StepTimer();
};

// i_code 0 starts the clock, 1 writes the time of a step, 2 the total;
// i_timer 1 selects clock 1, any other value clock 2. Lines go to the run
// log (opened when the run has not opened it yet). Any other i_code is
// reported on the listing and ends the program with 16.
void STEP_TIMING(RunContext& run, StepTimer& timer, std::int32_t i_code, std::int32_t i_timer,
                 std::string_view label);

}  // namespace zav
