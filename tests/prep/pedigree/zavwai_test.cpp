// The relationship-matrix file: element layout, row and column order,
// file names, the element counts of a PED factor and their check.
#include "prep/pedigree/zavwai.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/child_output.h"
#include "common/fio/units.h"
#include "matrix_file_reader.h"
#include "store_fixture.h"

namespace {

using namespace zav::prep::pedigree;
using pedigree_test::OwnStore;
using pedigree_test::read_sparse_matrix_file;
using pedigree_test::SparseElement;

// Elements are added out of order and one as (1, 3), to show that the file comes out by ascending
// row, then column, with that pair turned into row 3, column 1. Row 1 holds nothing and leaves no
// trace in the file.
TEST(Zavwai, WritesRowsInOrderWithTheLargerIndexFirst) {
  zav_test::ScratchDir dir;
  const auto here = std::filesystem::current_path();
  // ZAVWAI makes its file under a bare name in the current directory, so the test moves into the
  // scratch directory and goes back after reading.
  std::filesystem::current_path(dir.path());
  OwnStore s;
  SPARSE_ADD(s.store, 1, 3, -1.0);
  SPARSE_ADD(s.store, 2, 2, 2.5);
  SPARSE_ADD(s.store, 3, 3, 2.0);
  SPARSE_ADD(s.store, 3, 2, 0.0);  // an element may hold 0
  zav::Array1<std::int64_t> n_elem(2, 0);
  EXPECT_EQ(ZAVWAI(s.store, 7, 3, 1, {true, &n_elem, 0}), 4);
  EXPECT_EQ(n_elem(1), 4);
  std::vector<SparseElement> e;
  ASSERT_TRUE(read_sparse_matrix_file("AINV7", e));
  std::filesystem::current_path(here);
  ASSERT_EQ(e.size(), 4u);
  // Four elements of 16 bytes each, with nothing between or around them.
  EXPECT_EQ(std::filesystem::file_size(dir / "AINV7"), 64u);
  const int expect[4][2] = {{2, 2}, {3, 1}, {3, 2}, {3, 3}};
  const double value[4] = {2.5, -1.0, 0.0, 2.0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(e[k].row, expect[k][0]);
    EXPECT_EQ(e[k].column, expect[k][1]);
    EXPECT_EQ(e[k].value, value[k]);
  }
}

// The code picks the stem, 1 for AINV, 2 for AINV_RAM and 6 for IBD, and the factor number follows
// without padding.
TEST(Zavwai, FileNamesCarryTheFactorNumber) {
  zav::RunContext run("ZAV1");
  EXPECT_EQ(relationship_file_name(run, 2, 12), "AINV_RAM12");
  EXPECT_EQ(relationship_file_name(run, 1, 3), "AINV3");
  EXPECT_EQ(relationship_file_name(run, 6, 101), "IBD101");
}

TEST(ZavwaiDeath, PrintLevelTwoListsTheFirst250Elements) {
  zav_test::ScratchDir dir;
  // The work runs in a child process whose screen output is read afterwards; the units are flushed
  // before the child ends so that the listing is complete.
  EXPECT_EXIT(
      ZAV_CHILD(dir, OwnStore s; for (int r = 1; r <= 300; ++r) SPARSE_ADD(s.store, r, r, 0.5 * r);
                ZAVWAI(s.store, 12, 300, 2, {true, nullptr, 2}); zav::fio::flush_all()),
      testing::ExitedWithCode(zav_test::kReturned), "");
  const auto lines = zav_test::lines_of(dir.read("screen"));
  int elements = 0;
  bool heading = false;
  for (const std::string& l : lines) {
    if (l ==
        "                 Max first 250 elements in Varinace structure AINV_RAM for random factor  "
        " 12")
      heading = true;
    // Element lines are recognised by shape alone: 63 characters, the first 26 blank.
    if (l.size() == 63 && l.substr(0, 26) == std::string(26, ' ')) ++elements;
  }
  EXPECT_TRUE(heading);
  EXPECT_EQ(elements, 250);
  // The last element listed is number 250, with value 0.5 * 250 = 125; the 50 after it are left
  // out of the listing.
  EXPECT_NE(
      dir.read("screen").find(std::string(26, ' ') + "     250     250        125.00000    \n"),
      std::string::npos);
  EXPECT_TRUE(dir.exists("AINV_RAM12"));
}

// Elements beyond the rows written make the count of a PED factor differ:
// the run ends and no file is left that could be taken for the matrix.
TEST(ZavwaiDeath, ElementsOutsideTheRowsWrittenAreFatalForAPedFactor) {
  // Four rows are asked for but the store also holds (5, 1), so one element is written against a
  // count of two.
  zav_test::ScratchDir dir;
  EXPECT_EXIT(
      ZAV_CHILD(dir, OwnStore s; SPARSE_ADD(s.store, 1, 1, 1.0); SPARSE_ADD(s.store, 5, 1, 1.0);
                ZAVWAI(s.store, 2, 4, 2, {true, nullptr, 0})),
      testing::ExitedWithCode(16), "");
  EXPECT_NE(dir.read("screen").find("ERROR writing A**(-1) for random factor: 2"),
            std::string::npos);
  EXPECT_NE(dir.read("ZAV1.log").find("Elements written: 1"), std::string::npos);
  EXPECT_FALSE(dir.exists("AINV_RAM2"));
}

// Code 7 is rejected with a message of its own. Code 4 is legal and leads to the name COR1, so the
// second run gets as far as creating the file and fails there, even with default options.
TEST(ZavwaiDeath, IllegalCodeAndUnwritableFileEndTheRun) {
  zav_test::ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir, OwnStore s; ZAVWAI(s.store, 1, 1, 7, {})), testing::ExitedWithCode(16),
              "");
  EXPECT_NE(dir.read("screen").find("zavwai called with illegal argument for i_code"),
            std::string::npos);
  std::filesystem::create_directory(dir / "COR1");  // the name is taken by a directory
  EXPECT_EXIT(
      ZAV_CHILD(dir, OwnStore s; SPARSE_ADD(s.store, 1, 1, 1.0); ZAVWAI(s.store, 1, 1, 4, {})),
      testing::ExitedWithCode(16), "");
  EXPECT_NE(dir.read("screen").find("ERROR writing A**(-1)"), std::string::npos);
}

}  // namespace
