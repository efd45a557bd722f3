/*
 * Measures CPU and elapsed seconds between calls and writes them as aligned lines into the run
 * log. Each STEP_TIMING call first lets a pending stop signal end the run, then picks one of the
 * timer's two clocks and acts on the code. Code 0 has to come first for a clock, because steps and
 * totals are differences from the readings it stores.
 */
#include "common/run/step_timing.h"

#include <omp.h>

#include <string>

#include "common/fio/format.h"
#include "common/fio/text_fields.h"
#include "common/process/stop.h"
#include "common/run/cpu_time.h"
#include "common/run/run_log.h"
#include "common/run/stop_signal.h"

namespace zav {

StepTimer::StepTimer()
    : cpu_clock(&process_cpu_seconds), wall_clock([] { return omp_get_wtime(); }) {}

namespace {

// The text field of 40 columns ends in column 41 or 45; from column 46 the
// labels right-aligned in 16 columns and the seconds in F8.2.
std::string time_line(bool indented, std::string_view text, double cpu, double wall) {
  return fio::format_text(
      indented ? "(5X,A,T46,A16,F8.2,A16,F8.2)" : "(1X,A,T46,A16,F8.2,A16,F8.2)",
      fio::fixed(trim_left(text), 40), " CPU time:", cpu, " Elaps time:", wall);
}

// A time line ends in column 93 (45 + 16 + 8 + 16 + 8). The indented rule ends there too (5 + 88),
// the other one column later (1 + 93).
std::string separator(bool indented) {
  return indented ? "     " + std::string(88, '-') : " " + std::string(93, '-');
}

}  // namespace

void STEP_TIMING(RunContext& run, StepTimer& timer, std::int32_t i_code, std::int32_t i_timer,
                 std::string_view label) {
  // Between two steps a stop signal ends the run (ZAV1's passes end here).
  check_stop_signal(run);
  const bool indented = i_timer != 1;
  StepTimer::Clock& c = timer.clocks[indented ? 1 : 0];
  switch (i_code) {
    case 0: {
      // Start, previous and last readings begin equal, so the first step is measured from this
      // call.
      c.cpu_start = c.cpu_prev = c.cpu_last = timer.cpu_clock();
      c.wall_start = c.wall_prev = c.wall_last = timer.wall_clock();
      const std::string line =
          (indented ? "     " : " ") + pad_right(trim_left("Timing " + std::string(label)), 40);
      if (indented) {
        log_line(run, " ");
        log_line(run, line);
        log_line(run, separator(true));
      } else {
        log_line(run, line);
        log_line(run, separator(false));
        log_line(run, line);
      }
      return;
    }
    case 1:
      c.cpu_last = timer.cpu_clock();
      c.wall_last = timer.wall_clock();
      log_line(run, time_line(indented, label, c.cpu_last - c.cpu_prev, c.wall_last - c.wall_prev));
      c.cpu_prev = c.cpu_last;
      c.wall_prev = c.wall_last;
      return;
    case 2:
      // The total has its own fields and leaves the last step reading alone. With a start at 10.0,
      // a step at 13.0 and a total at 14.0, the total line shows 4.00, and a step at 15.0 then
      // shows 2.00, counted from 13.0.
      c.cpu_total = timer.cpu_clock();
      c.wall_total = timer.wall_clock();
      log_line(run, separator(indented));
      log_line(run, time_line(indented, std::string(label) + " Total", c.cpu_total - c.cpu_start,
                              c.wall_total - c.wall_start));
      log_line(run, separator(indented));
      log_line(run, " ");
      // The next step is measured from the last step line, not from the total.
      c.cpu_prev = c.cpu_last;
      c.wall_prev = c.wall_last;
      return;
    default:
      // The report goes to the screen only, and no clock is read or changed before the stop.
      screen_line(" ");
      screen_line(" Timing subroutine called with i_code = " + std::to_string(i_code));
      screen_line(" Legal values are: 0 (Initialization)");
      screen_line("                   1 (Time in step)");
      screen_line(" Legal values are: 2 (Total time in program/subroutine)");
      stop_run(16);
  }
}

}  // namespace zav
