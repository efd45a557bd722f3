/*
 * Checks the printed output of the run services: page header, integer conversion, run environment,
 * directive error stop and dimension report. Printing that returns is captured in the test
 * process, while stops and calls that depend on files in the current folder run in a child with
 * its own ScratchDir. Several tests also follow line_count in RunContext, the state these printers
 * share to know how far down the page they are.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>

#include "common/child_output.h"
#include "common/fio/format.h"
#include "common/fio/units.h"
#include "common/listing/dim_expansion_report.h"
#include "common/listing/run_environment.h"
#include "common/run/run_services.h"

namespace {

namespace fs = std::filesystem;
using zav_test::kReturned;
using zav_test::lines_of;
using zav_test::ScratchDir;

// For printers that return: a call that ended the process would take the whole test program with
// it.
std::string captured(const std::function<void()>& print) {
  ::testing::internal::CaptureStdout();
  print();
  return ::testing::internal::GetCapturedStdout();
}

TEST(Banner, ColumnsOfTheHeaderAndThePageEjectMark) {
  zav::RunContext run("ZAV1");
  // The six numbers print in stored order. The first is padded with a blank and the other short
  // ones with zeros, as 5 and 9 in 14:05:09 show.
  run.run_stamp = {12, 3, 2025, 14, 5, 9};
  const auto first = lines_of(captured([&] { zav::BANNER(run); }));
  ASSERT_EQ(first.size(), 2u);
  const std::string& h = first[0];
  // The columns checked below add up: 1 for the mark, 8 for the name, 20 blanks, 32 for the title,
  // 16 blanks and 23 for the date and time make 100.
  ASSERT_EQ(h.size(), 100u);
  EXPECT_EQ(h[0], ' ');
  EXPECT_EQ(h.substr(1, 8), "ZAV1    ");
  EXPECT_EQ(h.substr(9, 20), std::string(20, ' '));
  EXPECT_EQ(h.substr(29, 32), std::string(zav::kPackageTitle));
  EXPECT_EQ(h.substr(61, 16), std::string(16, ' '));
  EXPECT_EQ(h.substr(77), "  12-03-2025 - 14:05:09");
  EXPECT_EQ(first[1], "");
  EXPECT_EQ(run.line_count, 2);

  // With lines already on the page the header must ask for a new one through "1" in column one.
  // The counter then restarts at 2 for the header and the empty line below it, rather than growing
  // to 59.
  run.line_count = 57;
  const auto later = lines_of(captured([&] { zav::BANNER(run); }));
  EXPECT_EQ(later[0][0], '1');
  EXPECT_EQ(later[0].substr(1), h.substr(1));
  EXPECT_EQ(run.line_count, 2);

  zav::RunContext zav5("ZAV5");  // starts its counter at -1: "1" on the first page too
  zav5.line_count = -1;
  EXPECT_EQ(captured([&] { zav::BANNER(zav5); })[0], '1');
}

// The length limit is inclusive: INT_MIN takes 11 characters with its sign and fits in 11, as 42
// fits in 2.
TEST(IntToText, FitsAndEdgeValues) {
  EXPECT_EQ(zav::INT_TO_TEXT(0), "0");
  EXPECT_EQ(zav::INT_TO_TEXT(INT_MIN, 11), "-2147483648");
  EXPECT_EQ(zav::INT_TO_TEXT(42, 2), "42");
  EXPECT_EQ(zav::INT8_TO_TEXT(INT64_MIN), "-9223372036854775808");
}

// Ten places are one too few for INT_MIN. The conversion stops the run instead of returning a
// shortened number.
TEST(IntToTextDeathTest, TooLongForTheCallersText) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir, zav::INT_TO_TEXT(INT_MIN, 10)), ::testing::ExitedWithCode(16), "");
  EXPECT_EQ(dir.read("screen"),
            " ERROR - Converting integer value to text\n"
            "         Value to convert: -2147483648\n"
            "         Length of character variable to hold the result is:10\n"
            " \n"
            " Program terminates\n");
}

std::string host() {
  // The buffer is zeroed and one byte longer than the size passed, so the name is terminated even
  // if it fills all 120 bytes.
  char buf[121] = {};
  gethostname(buf, 120);
  return buf;
}

// A directory below dir whose absolute path has exactly `length` characters.
fs::path path_of_length(const ScratchDir& dir, std::size_t length) {
  // The path is made canonical because the working directory is reported with symbolic links
  // resolved, and a link in the temporary path would change the length. The base must be shorter
  // than the requested length, or the unsigned subtraction below wraps around.
  const std::string base = fs::canonical(dir.path()).string() + "/";
  const fs::path p = base + std::string(length - base.size(), 'd');
  fs::create_directories(p);
  return p;
}

// A path of 79 characters is shown whole. One of 80 becomes its first 35, five dots and its last
// 36, 76 in all. The shortening affects the printed line alone: work_dir keeps the full path, and
// submit_dir stays empty when there is no ST_DIR file.
TEST(RunEnvironmentDeathTest, WorkingDirectoryIsShortenedFromEightyCharacters) {
  for (const std::size_t length : {79u, 80u}) {
    SCOPED_TRACE(length);
    ScratchDir dir;
    const std::string work = path_of_length(dir, length).string();
    EXPECT_EXIT(ZAV_CHILD(dir,
                          {
                            if (chdir(work.c_str()) != 0) _exit(125);
                            zav::RunContext run("ZAV1");
                            run.line_count = 2;
                            zav::PRINT_RUN_ENVIRONMENT(run);
                            std::printf("%d|%s|%d\n", run.line_count, run.work_dir.c_str(),
                                        static_cast<int>(run.submit_dir.size()));
                          }),
                ::testing::ExitedWithCode(kReturned), "");
    const std::string shown =
        length < 80 ? work : work.substr(0, 35) + "....." + work.substr(work.size() - 36);
    // The counter goes from 2 to 6 because two empty lines and two text lines are printed.
    EXPECT_EQ(dir.read("screen"), "\n         Execution host:      " + host() +
                                      "\n\n         Working directory:   " + shown + "\n6|" + work +
                                      "|0\n");
  }
}

// The name has 91 characters, so it is shortened for display but stored in full. Trailing blanks
// are cut and the second line of the file is ignored.
TEST(RunEnvironmentDeathTest, SubmissionDirectoryFromTheFirstLineOfStDir) {
  ScratchDir dir;
  const std::string long_dir = "/" + std::string(90, 's');
  dir.write("ST_DIR", long_dir + "   \n/second/line\n");
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV1");
                          zav::PRINT_RUN_ENVIRONMENT(run);
                          std::printf("%d|%s\n", run.line_count, run.submit_dir.c_str());
                        }),
              ::testing::ExitedWithCode(kReturned), "");
  const auto lines = lines_of(dir.read("screen"));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "         Submision directory: " + long_dir.substr(0, 35) + "....." +
                          long_dir.substr(long_dir.size() - 36));
  EXPECT_EQ(lines[4], "");
  // This asks whether the line starts with the label; the path after it depends on where the
  // scratch folder lies.
  EXPECT_EQ(lines[5].rfind("         Working directory:   ", 0), 0u);
  EXPECT_EQ(lines[6], "6|" + long_dir);
}

// An empty ST_DIR is not treated like a missing one: a missing file just leaves out the submission
// line, an empty one ends the run. The host line is already on the screen by then.
TEST(RunEnvironmentDeathTest, EmptyStDirStops) {
  ScratchDir dir;
  dir.write("ST_DIR", "");
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV1");
                          zav::PRINT_RUN_ENVIRONMENT(run);
                        }),
              ::testing::ExitedWithCode(16), "");
  EXPECT_EQ(dir.read("screen"),
            "\n         Execution host:      " + host() +
                "\n \n Unexpected EOF on file with name of submition directory\n"
                " \n Program terminates\n");
}

// The ending common to the directive stops below, with or without a copied listing.
const std::string kDirectiveTrailer =
    " \n Fatal error\n \n See list file for details\n \n ZAV1 terminates wth exit code 16\n";

// Copied lines take one leading blank and exactly 98 columns. "$MODEL" is filled with 92 blanks,
// and the long line keeps its 8 leading characters and 90 of the 120 x's.
TEST(DirectiveErrorStopDeathTest, CopiesTheDirectiveListingWhenAsked) {
  ScratchDir dir;
  dir.write("ZAV_LOG", "$MODEL\nERROR - " + std::string(120, 'x') + "\n");
  const std::array<std::int32_t, 6> stamp{1, 2, 2024, 3, 4, 5};
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV1");
                          run.run_stamp = stamp;
                          zav::DIRECTIVE_ERROR_STOP(run, true);
                        }),
              ::testing::ExitedWithCode(16), "");
  const std::string screen = dir.read("screen");
  const auto lines = lines_of(screen);
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(lines[0].substr(0, 9), " ZAV1    ");
  EXPECT_EQ(lines[0].substr(77), "   1-02-2024 - 03:04:05");
  // Skips the header line and its newline, which were checked in parts above.
  EXPECT_EQ(screen.substr(lines[0].size() + 1),
            "\n \n ERROR(S) found in model directives / prior (co)variance\n \n \n"
            " A listing of information in the directive file follows.\n \n " +
                std::string(61, '-') + "\n $MODEL" + std::string(92, ' ') + "\n ERROR - " +
                std::string(90, 'x') + "\n" + kDirectiveTrailer);
}

// ZAV_LOG exists here, so its absence from the screen shows that the flag decides, not the file.
TEST(DirectiveErrorStopDeathTest, WithoutTheFlagOnlyTheTrailer) {
  ScratchDir dir;
  dir.write("ZAV_LOG", "$MODEL\n");
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV1");
                          zav::DIRECTIVE_ERROR_STOP(run);
                        }),
              ::testing::ExitedWithCode(16), "");
  EXPECT_EQ(dir.read("screen"), kDirectiveTrailer);
}

// The listing still sits unflushed on unit 21 when the stop comes: it is read
// back through the unit when the unit may be read, else from the file once
// the unit has been flushed.
TEST(DirectiveErrorStopDeathTest, CopiesTheListingStillOpenOnUnit21) {
  for (const auto action : {zav::fio::Action::ReadWrite, zav::fio::Action::Write}) {
    SCOPED_TRACE(action == zav::fio::Action::Write ? "write-only" : "read-write");
    ScratchDir dir;
    // Both ways of opening the unit must lead to the same copy on the screen.
    EXPECT_EXIT(ZAV_CHILD(dir,
                          {
                            if (!zav::fio::open(21, {.file = "ZAV_LOG",
                                                     .status = zav::fio::Status::Replace,
                                                     .action = action})
                                     .ok())
                              _exit(125);
                            zav::fio::write_line(21, "$MODEL");
                            zav::fio::write_formatted(21, "(A,I4)", "Traits:", 3);
                            zav::RunContext run("ZAV1");
                            zav::DIRECTIVE_ERROR_STOP(run, true);
                          }),
                ::testing::ExitedWithCode(16), "");
    const std::string screen = dir.read("screen");
    const std::string copy = " " + std::string(61, '-') + "\n $MODEL" + std::string(92, ' ') +
                             "\n Traits:   3" + std::string(87, ' ') + "\n" + kDirectiveTrailer;
    // Has to hold before the subtraction below, which would wrap around on a shorter screen.
    ASSERT_GE(screen.size(), copy.size());
    EXPECT_EQ(screen.substr(screen.size() - copy.size()), copy) << screen;
  }
}

// With all groups zero nothing is printed, not even a heading. The four numbers of a group follow
// the report's columns: 2 expansions, from 1000 to 4000, with 3500 needed.
TEST(DimExpansionReport, ListsOnlyTheGroupsThatGrew) {
  zav::RunContext run("ZAV4V6");
  zav::DimExpansions groups{};
  EXPECT_EQ(captured([&] { zav::DIM_EXPANSION_REPORT(run, groups); }), "");
  groups[3] = {2, 1000, 4000, 3500};
  run.line_count = 50;
  const std::string out = captured([&] { zav::DIM_EXPANSION_REPORT(run, groups); });
  EXPECT_EQ(out[0], '1');  // page header first: the page was full
  EXPECT_NE(out.find("Dimension(s) has been expanded"), std::string::npos);
  EXPECT_NE(
      out.find("ZHZ,IVCOL,INEXT MAXZHZ                     2       1000       4000        3500"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("\n * Array(s)        Depending on # of expansions  Org. dim. Final dim. "
                     "Needed dim. *\n"),
            std::string::npos)
      << out;
  // A name from a group that did not grow must not be listed.
  EXPECT_EQ(out.find("IFSPWSP"), std::string::npos);
  EXPECT_NE(out.find("&zavdim xx=zz /"), std::string::npos);
  // The header resets the counter to 2, so a larger value shows that the report counted its own
  // lines as well.
  EXPECT_GT(run.line_count, 2);
}

}  // namespace
