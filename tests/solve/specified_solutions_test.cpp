/*
 * Checks the reader of equation numbers by running it in child processes, because on bad input it
 * ends the process with status 16. Lists that are accepted come back through a file the child
 * writes, and for refusals the message is searched in the child's saved screen output. Each case
 * has its own scratch directory, so no output of an earlier case can be mistaken for its own.
 */
#include "solve/specified_solutions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/child_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "test_util.h"

namespace zav::solve {
namespace {

// Reads the list in a child inside dir and writes it to the file "list".
std::vector<std::string> read_in_child(const zav_test::ScratchDir& dir, const std::string& text,
                                       std::int32_t neq = 100) {
  dir.write("ZAV4.dir", text);
  // The name is passed with trailing blanks although the file has none, so they must not count.
  // The last line written tells whether the input unit is still open afterwards.
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          RunContext run("ZAV4V6  ");
                          const Array1<std::int32_t> list =
                              READ_SPECIFIED_SOLUTIONS(run, "ZAV4.dir   ", neq);
                          std::FILE* f = std::fopen("list", "w");
                          for (const std::int32_t eq : list) std::fprintf(f, "%d\n", eq);
                          std::fprintf(f, "%s\n",
                                       fio::is_open(zav::unit::kOptionalInput) ? "open" : "closed");
                          std::fclose(f);
                        }),
              ::testing::ExitedWithCode(zav_test::kReturned), "");
  return zav_test::lines_of(dir.read("list"));
}

TEST(SpecifiedSolutions, OneNumberPerLineUntilTheFirstLineWithoutOne) {
  struct Case {
    std::string text;
    std::vector<std::string> list;
  };
  // Text after the number is ignored and blank lines are skipped, but x7 ends the list, so 30 is
  // not read. 100 equals neq, the largest number accepted.
  const Case cases[] = {
      {"12\n17 3\n\n25\n", {"12", "17", "25", "open"}},
      {"  4 first\n9\nx7\n30\n", {"4", "9", "open"}},
      {"", {"open"}},
      {"\n\n  \n", {"open"}},
      {"100,\n1", {"100", "1", "open"}},
  };
  for (const Case& c : cases) {
    zav_test::ScratchDir dir;
    EXPECT_EQ(read_in_child(dir, c.text), c.list) << c.text;
  }
}

TEST(SpecifiedSolutionsDeathTest, NumbersOutsideTheEquationsAreRefused) {
  struct Case {
    const char* text;
    const char* named;
  };
  const Case cases[] = {{"5\n101\n", "specified solution 101 in line 2 of file \"ZAV4.dir\""},
                        {"0\n", "specified solution 0 in line 1"},
                        {"3\n\n, 4\n", "specified solution 0 in line 3"},  // a null value
                        {"-2\n", "specified solution -2 in line 1"}};
  for (const Case& c : cases) {
    zav_test::ScratchDir dir;
    dir.write("ZAV4.dir", c.text);
    EXPECT_EXIT(ZAV_CHILD(dir,
                          {
                            RunContext run("ZAV4V6  ");
                            READ_SPECIFIED_SOLUTIONS(run, "ZAV4.dir", 100);
                          }),
                ::testing::ExitedWithCode(16), "");
    const std::string out = dir.read("screen");
    EXPECT_NE(out.find(c.named), std::string::npos) << out;
    EXPECT_NE(out.find("is not an equation number (1 to 100)"), std::string::npos) << out;
  }
}

TEST(SpecifiedSolutionsDeathTest, MissingFileIsReportedNotCreated) {
  zav_test::ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          RunContext run("ZAV4V6  ");
                          READ_SPECIFIED_SOLUTIONS(run, "SE_LIST", 10);
                        }),
              ::testing::ExitedWithCode(16), "");
  EXPECT_NE(dir.read("screen").find("optional input file \"SE_LIST\" not found"),
            std::string::npos);
  // An empty file is a valid empty list, so creating the missing one would hide the mistake in a
  // later run.
  EXPECT_FALSE(dir.exists("SE_LIST"));
}

}  // namespace
}  // namespace zav::solve
