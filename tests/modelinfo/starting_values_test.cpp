// The stop on starting (co)variance matrices with a negative eigenvalue: one
// routine for every analysis program, with the same lines on the listing and
// in the run log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

TEST(StartingValues, EveryAnalysisProgramStopsTheSameWay) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4", "ZAV5", "ZAVAI", "QORN"})) GTEST_SKIP();
  struct Case {
    const char* program;
    const char* analyse;
    const char* log;
  };
  const Case cases[] = {{"ZAV4", "$ANALYSE 11 21 0 0", "ZAV4V6.log"},
                        {"ZAV5", "$ANALYSE 12 2 0 0", "ZAV5.log"},
                        {"ZAVAI", "$ANALYSE 1 31 0 0", "ZAVAI.log"},
                        {"QORN", "$ANALYSE 2 0 0 0", "QORN.log"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    zav_test::ScratchDir d;
    for (const auto& e : fs::directory_iterator(zav_test::data_file("zav4/two_trait")))
      fs::copy_file(e.path(), d / e.path().filename().string());
    std::string text = d.read("model.dir");
    // The count 18 is the length of the text searched for, and for ZAV4 the line is put back
    // unchanged. If model.dir no longer held this text, find would give npos and replace would
    // throw, so the edit cannot be skipped silently.
    text.replace(text.find("$ANALYSE 11 21 0 0"), 18, c.analyse);
    // A genetic correlation beyond 1: the matrix has a negative eigenvalue.
    text.replace(text.find("1 2 1 0.2\n"), 10, "1 2 1 0.9\n");
    // QORN runs on a longer form of the model: the line before "1 0 2 2 1" gets four more numbers
    // and a $QORN block goes at the end.
    if (std::string(c.program) == "QORN") {
      text.replace(text.find("2\n1 0 2 2 1"), 11, "2 2 0 0 0\n1 0 2 2 1");
      text += "$QORN\n3 0\n1234 5678\n0 10 1\n1 0\n2 0\n";
    }
    d.write("model.dir", text);
    // ZAV1 must accept the same matrix and exit with 0, so that the stop checked below comes from
    // the analysis program, which runs in the same directory without a directive file argument.
    const zav_test::RunResult prep = zav_test::run_program("ZAV1", d, "model.dir");
    ASSERT_EQ(prep.exit_status, 0) << prep.out;
    const zav_test::RunResult r = zav_test::run_program(c.program, d);
    EXPECT_EQ(r.exit_status, 16) << r.out;
    ASSERT_TRUE(d.exists(c.log));
    const std::string log = d.read(c.log);
    // Both texts must stand in the listing and in the log; the exit code line is looked for in the
    // log alone.
    for (const char* m :
         {"Negative Eigenvalues found in start parameters", "GIVE BETTER STARTING VALUES"}) {
      EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;
      EXPECT_NE(log.find(m), std::string::npos) << m << "\n" << log;
    }
    EXPECT_NE(log.find("Program terminates with exit code 16"), std::string::npos) << log;
    EXPECT_FALSE(d.exists("SOL"));
  }
}

}  // namespace
