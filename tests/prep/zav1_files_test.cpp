// ZAVDIM, the fixed units of ZAV1 and the real-to-text helper, which rest
// on the runtime file layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/fio/units.h"
#include "prep/core/value_helpers.h"
#include "prep/zav1_files.h"
#include "prep/zav1_setup.h"
#include "prep_test_util.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using zav::prep::Zav1State;

// The current directory is a scratch directory for the test's lifetime.
class InScratch : public ::testing::Test {
 protected:
  zav_test::ScratchDir dir_;
  // Members are built in the order of declaration and destroyed in reverse, so dir_ must stay
  // first: cwd_ needs its path, and cwd_ goes out of scope while dir_ still exists.
  zav_test::WorkingDir cwd_{dir_.path()};
};

TEST_F(InScratch, ZavdimDefaultsAndLaterGroupsWin) {
  Zav1State st;
  zav::prep::READ_ZAVDIM(st);  // no file: the defaults
  EXPECT_EQ(st.caps.MFL, 100000);
  EXPECT_EQ(st.caps.MDL, 300000);
  EXPECT_EQ(st.caps.MAXNRM, 300000);
  EXPECT_EQ(st.caps.MAXZHZ, 2000000);
  EXPECT_EQ(st.caps.IFSPWSP, 4000000);
  EXPECT_EQ(st.caps.MGSGR, 200);
  // Groups are applied one after the other and each changes just the members it lists. MFL ends at
  // 9 from the second group, MDL keeps 7 from the first, MAXNRM stays at 300000, and lower-case
  // names match too.
  dir_.write("ZAVDIM", "&ZAVDIM MFL=5, MDL=7 /\n&zavdim mfl=9 maxzhz=11 /\n");
  zav::prep::READ_ZAVDIM(st);
  EXPECT_EQ(st.caps.MFL, 9);
  EXPECT_EQ(st.caps.MDL, 7);
  EXPECT_EQ(st.caps.MAXNRM, 300000);
  EXPECT_EQ(st.caps.MAXZHZ, 11);
  // The unit must be free again after the read, because units are addressed by number and would
  // stay connected for later code.
  EXPECT_FALSE(zav::fio::is_open(4));
}

TEST(Zavdim, UnknownMemberEndsTheRun) {
  zav_test::ScratchDir dir;
  dir.write("ZAVDIM", "&ZAVDIM MFL=5, BAD=7 /\n");
  dir.write("dir.txt", "$ANALYSE 1 1 0 0\n");
  const auto r = zav_test::run_program("ZAV1", dir, "dir.txt");
  EXPECT_EQ(r.exit_status, 16);
  const std::string log = dir.read("ZAV1.log");
  EXPECT_NE(log.find("MESSAGE  : ERROR READING ZAVDIM"), std::string::npos) << log;
  EXPECT_EQ(r.out.find("User specified files"),
            std::string::npos);  // stopped before the directives
}

// A restriction file left by an earlier run must not restrict a model whose
// directives have none: its faulty line would otherwise stop this run.
TEST(Zav1Run, RestrictionsOfAnEarlierRunAreNotRead) {
  zav_test::ScratchDir dir;
  // The model is copied to a scratch directory so that the left-over restriction file can lie
  // beside it where the program runs.
  for (const char* f : {"model.dir", "data.txt"}) {
    std::ifstream in(zav_test::data_file(std::string("zav4/sire/") + f));
    dir.write(f, std::string(std::istreambuf_iterator<char>(in), {}));
  }
  dir.write("CVREST.DIR", "XYZ 1\n");
  const auto r = zav_test::run_program("ZAV1", dir, "model.dir");
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.out.find("$VAR_REST"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.exists("CVREST.DIR"));
}

TEST_F(InScratch, OpenFilesConnectsTheUnitsAndCloseDeletesEmptyListings) {
  // Just the first of the two data files has a name ending in BIN, which lets the checks below
  // tell whether the second name has a say in the access mode.
  dir_.write("d1BIN", "x");
  dir_.write("d2", "x");
  dir_.write("ZAV1.dir", " 1 1 0 0\n");
  dir_.write("old.txt", "1\n");
  Zav1State st;
  st.dv.DATA_FORMAT = 2;
  st.dv.N_DATA_FILES = 2;
  st.dv.DATA_FILE = {"d1BIN", "d2"};
  st.info.MODEL_FILE = "ZAV1.dir";
  st.info.REDUCE_FILE = "ZAV1.reduce";  // absent: created empty
  st.dv.OLDSOL_FILE = "old.txt";
  // Starting from -1 shows that the call itself sets the status to 0.
  std::int32_t status = -1;
  zav::prep::ZAV1_OPEN_FILES(st, status);
  EXPECT_EQ(status, 0);
  using zav::fio::Access;
  using zav::fio::Form;
  EXPECT_EQ(zav::fio::inquire(1).access, Access::Stream);
  EXPECT_EQ(zav::fio::inquire(3).access, Access::Stream);  // decided by the first name
  EXPECT_EQ(zav::fio::inquire(1).form, Form::Unformatted);
  EXPECT_EQ(zav::fio::inquire(50).access, Access::Stream);
  EXPECT_EQ(zav::fio::inquire(53).form, Form::Unformatted);
  EXPECT_EQ(zav::fio::inquire(53).access, Access::Sequential);
  EXPECT_TRUE(zav::fio::is_open(2));
  EXPECT_TRUE(zav::fio::is_open(58));
  EXPECT_FALSE(zav::fio::is_open(9));  // no $FINFO
  EXPECT_FALSE(zav::fio::is_open(59));
  for (const char* f : {"PEDDATA", "INBREED", "MODINF", "CODE_TABLE", "RCDATA_I", "RCDATA_R",
                        "ZAV1.reduce", "oldsol"}) {
    EXPECT_TRUE(fs::exists(f)) << f;
  }
  // Nothing was written to the pedigree and inbreeding files, so closing removes them, while
  // MODINF is kept.
  zav::prep::ZAV1_CLOSE_FILES(0, 0, status);
  EXPECT_FALSE(fs::exists("PEDDATA"));
  EXPECT_FALSE(fs::exists("INBREED"));
  EXPECT_TRUE(fs::exists("MODINF"));
  // Open units are not held by st and would outlast this test, so those still connected are closed
  // before the scratch directory goes.
  for (int u : {1, 2, 3, 15, 16, 50, 51, 53, 54, 58}) zav::fio::close(u);
}

TEST_F(InScratch, OpenFilesFailures) {
  dir_.write("d1", "x");
  Zav1State st;
  st.dv.DATA_FORMAT = 1;
  st.dv.N_DATA_FILES = 2;
  st.dv.DATA_FILE = {"d1", "missing"};
  st.info.MODEL_FILE = "ZAV1.dir";
  std::int32_t status = 0;
  // The call runs in a child process, so its exit and the units it opened leave this process
  // untouched. The log is the way to see which step failed.
  EXPECT_EXIT(zav::prep::ZAV1_OPEN_FILES(st, status), ::testing::ExitedWithCode(16), "");
  EXPECT_NE(dir_.read("ZAV1.log").find("Error opening data file(s)"), std::string::npos);
  // With a count of one, the absent second name no longer matters. The run gets past the data
  // files and stops at the work files, as the different message shows.
  st.dv.N_DATA_FILES = 1;
  EXPECT_EXIT(zav::prep::ZAV1_OPEN_FILES(st, status), ::testing::ExitedWithCode(16), "");
  EXPECT_NE(dir_.read("ZAV1.log").find("Error opening internal work files"), std::string::npos);
}

TEST(RealToText, FitsOrStops) {
  // This style starts the test program afresh for the child instead of continuing from a plain
  // fork, which is unreliable once a process has several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string t = zav::prep::REAL_TO_TEXT(1.5f, 20);
  EXPECT_EQ(t, "1.50000000");
  // The text has 10 characters, so a width of 10 is just enough and a width of 9 ends the run.
  EXPECT_EQ(zav::prep::REAL_TO_TEXT(1.5f, t.size()), t);
  EXPECT_EXIT(zav::prep::REAL_TO_TEXT(1.5f, t.size() - 1), ::testing::ExitedWithCode(16), "");
}

}  // namespace
