/*
 * Runs RUN_LOG in child processes and compares the screen and the program's log with complete
 * expected texts. The code passed last selects the behaviour: a start or finish line, a message
 * after which the run goes on, or a stop with status 16 or 127. A table walks through the code
 * ranges and their borders, and the remaining tests cover blank texts, a log left by an earlier
 * run and a crash.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/child_output.h"
#include "common/run/run_services.h"

namespace {

using zav_test::kReturned;
using zav_test::ScratchDir;

struct LogCase {
  std::optional<std::int32_t> code;
  int status;  // exit status, kReturned when RUN_LOG returns
  std::string screen;
  std::string log;
};

// The log's ending points to the lst file; the screen's ending below lacks that line.
const std::string kFailLog16 =
    " \n See lst file for more infomation(s)\n \n Program terminates with exit code 16\n";
const std::string kFailScreen16 = " \n Program terminates with exit code 16\n";

// Code 1..99999999: "Error code is" line, texts 2 and 3 indented.
LogCase coded(std::int32_t code, const std::string& field) {
  // The field is the code set to the right in nine columns, so 5 is preceded by eight blanks.
  return {code, 16,
          " \n MESSAGE  : READ_DATA\n \n            Reading RCDATA_I\n \n            Record 12\n" +
              kFailScreen16,
          " MESSAGE  : READ_DATA\n            Error code is : " + field +
              "\n            Reading RCDATA_I\n            Record 12\n" + kFailLog16};
}

// Other codes: no "Error code is" line; the log gets text 3 as passed, then indented.
LogCase other(std::int32_t code) {
  return {
      code, 16,
      " \n MESSAGE  : READ_DATA\n \n            Reading RCDATA_I\n \n            Record 12\n" +
          kFailScreen16,
      " MESSAGE  : READ_DATA\n            Reading RCDATA_I\n Record 12  \n            Record 12\n" +
          kFailLog16};
}

// The borders matter most here: 99999999 still gets the "Error code is" line, 100000000 stops with
// 127, and 100000001 falls back to status 16 without that line. No code and -1 both write the
// start line to the log and leave the screen empty, while -9 prints the message and returns.
TEST(RunLogDeathTest, CodeTable) {
  const std::string start = " ZAV5: Starting\n";
  const std::string finished = " ZAV5: Finished with exit code 0\n";
  // The second text is indented by the width of " ZAV5: ", seven columns.
  const std::string stop127 =
      " ZAV5: READ_DATA\n       Reading RCDATA_I\n \n Program terminates with exit code 127\n";
  const LogCase cases[] = {
      {std::nullopt, kReturned, "", start},
      {-1, kReturned, "", start},
      {0, kReturned, finished, finished},
      coded(5, "        5"),
      coded(99999999, " 99999999"),
      {100000000, 127, stop127, stop127},
      other(100000001),
      other(-3),
      {-9, kReturned,
       " MESSAGE  : READ_DATA\n \n            Reading RCDATA_I\n \n            Record 12\n",
       " MESSAGE  : READ_DATA\n            Reading RCDATA_I\n Record 12  \n            Record "
       "12\n"},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.code ? std::to_string(*c.code) : std::string("no code"));
    // Each case gets a fresh folder, so a log from the case before cannot affect the comparison.
    ScratchDir dir;
    EXPECT_EXIT(ZAV_CHILD(dir,
                          {
                            zav::RunContext run("ZAV5");
                            zav::RUN_LOG(run, "READ_DATA  ", "Reading RCDATA_I", "Record 12  ",
                                         c.code);
                          }),
                ::testing::ExitedWithCode(c.status), "");
    EXPECT_EQ(dir.read("screen"), c.screen);
    EXPECT_EQ(dir.read("ZAV5.log"), c.log);
  }
}

// A text of blanks counts as empty, and on the screen the spacer line before it goes too.
TEST(RunLogDeathTest, BlankTextsOfAFailureAreLeftOut) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV1");
                          zav::RUN_LOG(run, "ZAVINT", "   ", "", 5);
                        }),
              ::testing::ExitedWithCode(16), "");
  EXPECT_EQ(dir.read("screen"), " \n MESSAGE  : ZAVINT\n" + kFailScreen16);
  EXPECT_EQ(dir.read("ZAV1.log"),
            " MESSAGE  : ZAVINT\n            Error code is :         5\n" + kFailLog16);
}

// The empty second text leaves a line of nine blanks, the width of " ZAV4V6: ". The third text is
// dropped for this code.
TEST(RunLogDeathTest, StopWith127KeepsTheLineOfAnEmptySecondText) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV4V6");
                          zav::RUN_LOG(run, "Solver stopped", "", "never shown", 100000000);
                        }),
              ::testing::ExitedWithCode(127), "");
  const std::string expected = " ZAV4V6: Solver stopped\n" + std::string(9, ' ') +
                               "\n \n Program terminates with exit code 127\n";
  EXPECT_EQ(dir.read("screen"), expected);
  EXPECT_EQ(dir.read("ZAV4V6.log"), expected);
}

// The old log is longer than the new one, so writing over it without truncation would leave a tail
// of x's.
TEST(RunLogDeathTest, NormalRunReplacesALogLeftFromAnEarlierRun) {
  ScratchDir dir;
  dir.write("ZAV1.log", std::string(500, 'x') + "\n");
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV1");
                          zav::RUN_LOG(run, "texts of the start", "are", "ignored");
                          zav::RUN_LOG(run, "", "", "", 0);
                        }),
              ::testing::ExitedWithCode(kReturned), "");
  EXPECT_EQ(dir.read("ZAV1.log"), " ZAV1: Starting\n ZAV1: Finished with exit code 0\n");
  EXPECT_EQ(dir.read("screen"), " ZAV1: Finished with exit code 0\n");
}

// The -9 message returns, which lets the child reach _exit with status 3. As _exit flushes no
// stdio buffers, the lines are in the file only if RUN_LOG had already handed them to the system.
TEST(RunLogDeathTest, LogLinesSurviveACrash) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV5");
                          zav::RUN_LOG(run, "", "", "");
                          zav::RUN_LOG(run, "GS groups", "cannot run in parallel", "", -9);
                          _exit(3);  // no exit handlers, no stream flushing
                        }),
              ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(dir.read("ZAV5.log"),
            " ZAV5: Starting\n MESSAGE  : GS groups\n            cannot run in parallel\n");
}

}  // namespace
