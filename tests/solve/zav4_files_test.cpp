/*
 * Checks how the work files of ZAV4 are opened and closed and how ZAVDIM overrides dimension
 * values. Each case prepares files in a scratch directory, runs the call in a child process, and
 * inspects what remains there. Variables changed in the child are lost to the parent, so the
 * helpers pass them back through a file named "result", while messages are read from "screen".
 */
#include "solve/zav4_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "test_util.h"

namespace zav::solve {
namespace {

// Runs ZAV4_OPEN_FILES in a child in dir; its status and oldsol flag go
// to the file "result".
std::string open_in_child(const zav_test::ScratchDir& dir) {
  // Both variables start at -1, so a 0 in the result shows that the call set them. The third
  // number tells whether the code table unit is open after the call. EXPECT_EXIT is not fatal,
  // which lets this helper go on to return a string.
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          std::int32_t oldsol = -1;
                          std::int32_t status = -1;
                          ZAV4_OPEN_FILES(oldsol, status);
                          std::FILE* f = std::fopen("result", "w");
                          std::fprintf(f, "%d %d %d\n", status, oldsol,
                                       fio::is_open(zav::unit::kCodeTable) ? 1 : 0);
                          std::fclose(f);
                        }),
              ::testing::ExitedWithCode(zav_test::kReturned), "");
  return dir.read("result");
}

// MODINF is present from the start, so it must not appear among the messages. A missing file gives
// status 1, with oldsol 0 and the code table left closed.
TEST(Zav4Files, MissingWorkFilesAreNamedInOrderAndNothingIsOpened) {
  zav_test::ScratchDir dir;
  dir.write("MODINF", "");
  EXPECT_EQ(open_in_child(dir), "1 0 0\n");
  EXPECT_EQ(
      zav_test::lines_of(dir.read("screen")),
      (std::vector<std::string>{" File \"RCDATA_I\" not found", " File \"RCDATA_R\" not found",
                                " File \"CODE_TABLE\" not found"}));
  // SOL must not be created when an input is missing.
  EXPECT_FALSE(dir.exists("SOL"));

  // With one file still missing, the earlier messages must be gone from the screen file and the
  // status is still 1.
  for (const char* f : {"RCDATA_I", "RCDATA_R"}) dir.write(f, "");
  EXPECT_EQ(open_in_child(dir), "1 0 0\n");
  EXPECT_EQ(zav_test::lines_of(dir.read("screen")),
            (std::vector<std::string>{" File \"CODE_TABLE\" not found"}));
  EXPECT_FALSE(dir.exists("SOL"));
}

// Empty files are enough here, because opening tests their presence and not their contents. The
// stale SOL must come out empty.
TEST(Zav4Files, AllPresentOpensThemAndWritesSolAnew) {
  zav_test::ScratchDir dir;
  for (const char* f : {"RCDATA_I", "RCDATA_R", "MODINF", "CODE_TABLE"}) dir.write(f, "");
  dir.write("SOL", "stale solutions\n");
  EXPECT_EQ(open_in_child(dir), "0 0 1\n");
  EXPECT_EQ(dir.read("SOL"), "");
  // The mere presence of this file turns the oldsol flag from 0 to 1; the other two results stay
  // the same.
  dir.write("oldsol", "");
  EXPECT_EQ(open_in_child(dir), "0 1 1\n");
}

// Closing removes both RCDATA files but keeps MODINF. The files are opened in the same child,
// since the open units belong to that process.
TEST(Zav4Files, CloseDeletesTheRecodedData) {
  zav_test::ScratchDir dir;
  for (const char* f : {"RCDATA_I", "RCDATA_R", "MODINF", "CODE_TABLE"}) dir.write(f, "");
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          std::int32_t oldsol = 0;
                          std::int32_t status = 0;
                          ZAV4_OPEN_FILES(oldsol, status);
                          ZAV4_CLOSE_FILES(status);
                          if (status != 0) stop_run(1);
                        }),
              ::testing::ExitedWithCode(zav_test::kReturned), "");
  EXPECT_FALSE(dir.exists("RCDATA_I"));
  EXPECT_FALSE(dir.exists("RCDATA_R"));
  EXPECT_TRUE(dir.exists("MODINF"));
}

// MAXZHZ and IFSPWSP get starting values as if set earlier, whereas MFL keeps its default, so the
// result shows which members read_zavdim replaced.
std::string zavdim_in_child(const zav_test::ScratchDir& dir) {
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          Zavdim d;
                          d.MAXZHZ = 1000;
                          d.IFSPWSP = 2000;
                          read_zavdim(d);
                          std::FILE* f = std::fopen("result", "w");
                          std::fprintf(f, "%d %d %d\n", d.MAXZHZ, d.IFSPWSP, d.MFL);
                          std::fclose(f);
                        }),
              ::testing::ExitedWithCode(zav_test::kReturned), "");
  return dir.read("result");
}

TEST(Zav4Files, ZavdimGroupsOverrideTheValuesOfTheModelInformation) {
  zav_test::ScratchDir dir;
  EXPECT_EQ(zavdim_in_child(dir), "1000 2000 0\n");  // no file
  dir.write("ZAVDIM", "");
  // An empty file counts as no groups, not as a read error.
  EXPECT_EQ(zavdim_in_child(dir), "1000 2000 0\n");
  // Groups apply in order and change only the members they name: the first gives 5, 6 and 7, then
  // the second raises MAXZHZ to 50 and leaves 6 and 7 alone.
  dir.write("ZAVDIM", "&ZAVDIM MAXZHZ=5, IFSPWSP=6, MFL=7 /\n&ZAVDIM MAXZHZ=50 /\n");
  EXPECT_EQ(zavdim_in_child(dir), "50 6 7\n");
}

TEST(Zav4FilesDeathTest, ZavdimReadErrorEndsTheRun) {
  zav_test::ScratchDir dir;
  // NOSUCH is no member of the group, so reading fails even though MAXZHZ before it is valid; the
  // run ends with status 16.
  dir.write("ZAVDIM", "&ZAVDIM MAXZHZ=5, NOSUCH=1 /\n");
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          Zavdim d;
                          read_zavdim(d);
                        }),
              ::testing::ExitedWithCode(16), "");
  const std::string out = dir.read("screen");
  EXPECT_NE(out.find(" ERROR READING ZAVDIM"), std::string::npos) << out;
  EXPECT_NE(out.find(" IO-status = "), std::string::npos) << out;
  EXPECT_NE(out.find(" Program terminates"), std::string::npos) << out;
}

}  // namespace
}  // namespace zav::solve
