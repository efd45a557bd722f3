/*
 * Checks the lines STEP_TIMING writes to the run log and its stop on an illegal code. A StepTimer
 * holds the two clocks and carries the start times from call to call; code 0 opens a level, 1
 * reports a step and 2 reports the total. One test replaces the clocks with fixed readings so that
 * the times can be compared exactly, another uses the real clocks and checks just their range.
 */
#include "common/run/step_timing.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "common/run/run_log.h"

namespace {

using zav_test::kReturned;
using zav_test::lines_of;
using zav_test::ScratchDir;

// A clock that returns the given readings one after the other.
std::function<double()> readings(std::vector<double> values) {
  // The values and the position are held by shared pointers, so copies of the returned function
  // continue one common sequence. The list needs a value for every call, since the index is not
  // checked.
  auto v = std::make_shared<std::vector<double>>(std::move(values));
  auto next = std::make_shared<std::size_t>(0);
  return [v, next] { return (*v)[(*next)++]; };
}

// The text may not be longer than n, or the unsigned subtraction wraps around.
std::string pad(const std::string& s, std::size_t n) {
  return s + std::string(n - s.size(), ' ');
}

std::string step(bool indented, const std::string& text, const std::string& cpu,
                 const std::string& wall) {
  // Both forms reach column 45 before the CPU label: 5 + 40 when indented, 1 + 40 + 4 otherwise.
  return (indented ? "     " : " ") + pad(text, 40) + (indented ? "" : "    ") +
         "       CPU time:" + cpu + "     Elaps time:" + wall;
}

// Each call takes one reading from each clock. "Read data" gives 3.5 - 1.0 = 2.50 CPU seconds.
// "Iteration" has a wall time of 100111 - 111 = 100000.00, which is too wide for eight columns and
// prints as asterisks. The total goes back to the first readings: 10.0 - 1.0 = 9.00. The last step
// counts from "Read data", as level 2 and the total leave the step time of level 1 alone: 11.0 -
// 3.5 = 7.50.
TEST(StepTimingDeathTest, LinesOfBothClocksInTheRunLog) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV5");
                          zav::RUN_LOG(run, "", "", "");
                          zav::StepTimer t;
                          t.cpu_clock = readings({1.0, 3.5, 4.0, 4.5, 10.0, 11.0});
                          t.wall_clock = readings({100.0, 110.25, 111.0, 100111.0, 200.0, 201.0});
                          zav::STEP_TIMING(run, t, 0, 1, "ZAV5");
                          zav::STEP_TIMING(run, t, 1, 1, "   Read data");
                          zav::STEP_TIMING(run, t, 0, 2,
                                           "Set-up of the equations by iteration on data");
                          zav::STEP_TIMING(run, t, 1, 2, "Iteration");
                          zav::STEP_TIMING(run, t, 2, 1, "ZAV5");
                          zav::STEP_TIMING(run, t, 1, 1, "After the total");
                        }),
              ::testing::ExitedWithCode(kReturned), "");
  const std::string sep1 = " " + std::string(93, '-');
  const std::string sep2 = "     " + std::string(88, '-');
  const std::vector<std::string> expected = {
      " ZAV5: Starting",
      " " + pad("Timing ZAV5", 40),
      sep1,
      " " + pad("Timing ZAV5", 40),
      step(false, "Read data", "    2.50", "   10.25"),
      " ",
      "     Timing Set-up of the equations by iterat",
      sep2,
      step(true, "Iteration", "    0.50", "********"),
      sep1,
      step(false, "ZAV5 Total", "    9.00", "  100.00"),
      sep1,
      " ",
      // Measured from the last step line before the total.
      step(false, "After the total", "    7.50", "   90.75"),
  };
  const auto log = lines_of(dir.read("ZAV5.log"));
  EXPECT_EQ(log, expected);
  // Starts at the first step line and checks the layout by position, independently of the helper
  // that built the expected text: 45 + 16 + 8 + 16 + 8 = 93 columns.
  for (std::size_t i = 4; i < log.size(); ++i)
    if (log[i].size() > 60 && log[i][0] == ' ' && log[i].find("CPU time:") != std::string::npos) {
      EXPECT_EQ(log[i].substr(45, 16), "       CPU time:") << log[i];
      EXPECT_EQ(log[i].size(), 93u);
    }
}

// 3 is the first value above the legal range of 0 to 2.
TEST(StepTimingDeathTest, IllegalCodeStops) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV5");
                          zav::StepTimer t;
                          zav::STEP_TIMING(run, t, 3, 1, "ZAV5");
                        }),
              ::testing::ExitedWithCode(16), "");
  EXPECT_EQ(dir.read("screen"),
            " \n"
            " Timing subroutine called with i_code = 3\n"
            " Legal values are: 0 (Initialization)\n"
            "                   1 (Time in step)\n"
            " Legal values are: 2 (Total time in program/subroutine)\n");
}

TEST(StepTimingDeathTest, RealClocksGiveSmallNonNegativeTimes) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV1");
                          zav::StepTimer t;
                          zav::STEP_TIMING(run, t, 0, 1, "ZAV1");
                          zav::STEP_TIMING(run, t, 1, 1, "Step");
                        }),
              ::testing::ExitedWithCode(kReturned), "");
  const auto log = lines_of(dir.read("ZAV1.log"));
  // Two titles, a separator and the step line; without a RUN_LOG call there is no start line.
  ASSERT_EQ(log.size(), 4u);
  // The times stand in eight columns each, at 61 and 85. The limit of 60 seconds is loose so that
  // a busy machine does not fail the test.
  const double cpu = std::stod(log[3].substr(61, 8));
  const double wall = std::stod(log[3].substr(85, 8));
  EXPECT_GE(cpu, 0.0);
  EXPECT_GE(wall, 0.0);
  EXPECT_LT(wall, 60.0);
}

}  // namespace
