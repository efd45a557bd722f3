/*
 * Checks what the allocation and deallocation error stops write and the exit status they give.
 * Calls that end the process run in a child through ZAV_CHILD and EXPECT_EXIT, so the parent lives
 * on to read what the child left in the ScratchDir: its "screen" file and, where one is written, a
 * log named after the program given to RunContext. Allocation failures are raised directly,
 * through the failure hooks or by a size that cannot exist, and a successful allocation runs in
 * the test process itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/child_output.h"
#include "common/memory/checked_alloc.h"
#include "common/run/run_services.h"

namespace {

using zav_test::kReturned;
using zav_test::ScratchDir;

// The count has ten digits. The log gives it nine columns and so shows nine asterisks, while the
// screen prints the number at its natural width.
TEST(AllocErrorDeathTest, EightByteCountTooWideForTheLogField) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV4V6");
                          zav::ALLOC_ERROR8(run, "MME_ALLOC  ", "ZHZ  ", 3000000000LL, 41,
                                            std::string_view("insufficient virtual memory"));
                        }),
              ::testing::ExitedWithCode(16), "");
  // The names are passed with trailing blanks ("ZHZ  ") and must come out without them.
  EXPECT_EQ(dir.read("screen"),
            " \n"
            " ZAV4V6: FATAL ERROR\n"
            " \n"
            " Trying to allocate memory for: ZHZ\n"
            " With elements                : 3000000000\n"
            " Retur status from allocate   : 41\n"
            " Error messaged               : insufficient virtual memory\n"
            " Called in                    : MME_ALLOC\n"
            " \n"
            " Program terminates with exit code 16\n");
  // No RUN_LOG call came first, so the log opens with the error heading and has no "Starting"
  // line.
  EXPECT_EQ(dir.read("ZAV4V6.log"),
            "ZAV4V6 FATAL ERROR\n" + std::string(11, ' ') +
                "\n"
                "Trying to allocate memory for: ZHZ\n"
                "With elements                : *********\n"
                "Retur status from allocate   :        41\n"
                "Error messaged               : insufficient virtual memory\n"
                "Called in                    : MME_ALLOC\n"
                " \n"
                "Program terminates with exit code 16\n");
}

// The nine digits of 123456789 just fill the log field, one digit below the overflow case. The
// report must be added after the start line already in the log, not replace it.
TEST(AllocErrorDeathTest, FourByteCountWithoutSystemMessageAfterTheStartLine) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV1");
                          zav::RUN_LOG(run, "", "", "");
                          zav::ALLOC_ERROR4(run, "ZAVINT", "MODEL", 123456789, 1);
                        }),
              ::testing::ExitedWithCode(16), "");
  const std::string screen = dir.read("screen");
  EXPECT_NE(screen.find(" With elements                : 123456789\n"), std::string::npos);
  // Without a system message its line is left out altogether, not printed empty. The comparison of
  // the whole log below shows the same for the log.
  EXPECT_EQ(screen.find("Error messaged"), std::string::npos);
  EXPECT_EQ(dir.read("ZAV1.log"),
            " ZAV1: Starting\n"
            "ZAV1 FATAL ERROR\n" +
                std::string(11, ' ') +
                "\n"
                "Trying to allocate memory for: MODEL\n"
                "With elements                : 123456789\n"
                "Retur status from allocate   :         1\n"
                "Called in                    : ZAVINT\n"
                " \n"
                "Program terminates with exit code 16\n");
}

// The SETUP request comes first and must pass, because its routine name differs from the one in
// fail_alloc_in. Had the hook hit it, the log would name RHS and the search for RCDM_I would fail.
TEST(AllocErrorDeathTest, InjectedFailureHitsOnlyTheNamedRoutineOnce) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV5");
                          run.fail_alloc_in = "BUFFER_MAN";
                          std::vector<double> a;
                          zav::Array1<int> b;
                          zav::checked_alloc(run, "SETUP", "RHS", a, 10, 1.5);
                          zav::checked_alloc(run, "BUFFER_MAN", "RCDM_I", b, 3000000000LL);
                        }),
              ::testing::ExitedWithCode(16), "");
  const std::string log = dir.read("ZAV5.log");
  // On Linux, 12 is ENOMEM and the message is its system text, so an injected failure reads like a
  // real one.
  EXPECT_NE(log.find("Trying to allocate memory for: RCDM_I\n"
                     "With elements                : *********\n"
                     "Retur status from allocate   :        12\n"
                     "Error messaged               : Cannot allocate memory\n"
                     "Called in                    : BUFFER_MAN\n"),
            std::string::npos)
      << log;
  EXPECT_NE(dir.read("screen").find(" With elements                : 3000000000\n"),
            std::string::npos);
}

// The variable is set inside the child, so the environment of the other tests stays as it was.
// Seven integers would normally fit, so the expected stop has to come from the hook.
TEST(AllocErrorDeathTest, EnvironmentHookReachesTheReport) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          setenv("ZAV_FAIL_ALLOC", "GRP_ALLOC", 1);
                          zav::RunContext run("QORN");
                          std::vector<int> v;
                          zav::checked_alloc(run, "GRP_ALLOC", "IGRP", v, 7);
                        }),
              ::testing::ExitedWithCode(16), "");
  EXPECT_NE(dir.read("QORN.log").find("With elements                :         7\n"),
            std::string::npos);
}

// 2^62 doubles of 8 bytes make 2^65 bytes, more than a 64-bit size can hold. A vector answers such
// a request with an exception, and checked_alloc has to turn that into the usual report and exit
// status 16.
TEST(AllocErrorDeathTest, ImpossibleSizeIsReportedNotThrown) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV5");
                          std::vector<double> v;
                          zav::checked_alloc(run, "SOLVER", "VOO", v, std::int64_t{1} << 62);
                        }),
              ::testing::ExitedWithCode(16), "");
  EXPECT_NE(dir.read("ZAV5.log").find("Called in                    : SOLVER\n"),
            std::string::npos);
}

TEST(CheckedAlloc, SucceedsWithTheRequestedElements) {
  zav::RunContext run("ZAV5");
  std::vector<double> v;
  zav::checked_alloc(run, "SETUP", "RHS", v, 4, 2.5);
  EXPECT_EQ(v, (std::vector<double>{2.5, 2.5, 2.5, 2.5}));
  zav::Array1<int> a;
  // Three elements filled with 7 from lower bound 0 give the indices 0 to 2, so a(2) is the last
  // one.
  zav::checked_alloc(run, "SETUP", "NLEV", a, 3, 7, 0);
  EXPECT_EQ(a.lo(), 0);
  EXPECT_EQ(a(2), 7);
  EXPECT_EQ(run.log, nullptr);  // no log without a report
}

// Unlike the allocation report, this one keeps the trailing blanks of both names. The exit status
// is 16 although the closing line does not mention it, and no log file is created.
TEST(DeallocErrorDeathTest, OtherProgramsEndWithProgramTerminates) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV5");
                          zav::DEALLOC_ERROR(run, "ZAV5_MAIN ", "SOL ", 2);
                        }),
              ::testing::ExitedWithCode(16), "");
  EXPECT_EQ(dir.read("screen"),
            " ERROR\n"
            " \n"
            " Trying to deallocate                  : SOL \n"
            " Retur status from deallocate          : 2\n"
            " Called in subroutine(function/program): ZAV5_MAIN \n"
            " \n"
            " Program terminates\n");
  EXPECT_FALSE(dir.exists("ZAV5.log"));
}

// The same call under the name ZAV1 takes another ending. The last check has a capital P, so the
// expected "ZAV1 terminates" line cannot match it by accident.
TEST(DeallocErrorDeathTest, DataPreparationEndsWithTheDirectiveErrorStop) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV1");
                          zav::DEALLOC_ERROR(run, "ZAVINT", "IFL", 1);
                        }),
              ::testing::ExitedWithCode(16), "");
  const std::string screen = dir.read("screen");
  EXPECT_NE(screen.find(" Called in subroutine(function/program): ZAVINT\n \n Fatal error\n"),
            std::string::npos);
  EXPECT_NE(screen.find(" ZAV1 terminates wth exit code 16\n"), std::string::npos);
  EXPECT_EQ(screen.find("Program terminates"), std::string::npos);
}

}  // namespace
