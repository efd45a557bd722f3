// The checking pass of the user-supplied and genomic matrices, end to end:
// levels without a diagonal element in MISS_IDk, the run stopped after the
// pass, and the faults of the files.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "structure_fixture.h"

namespace {

using zav_test::Element;
using zav_test::has;
using zav_test::OneTraitModel;
using zav_test::ScratchDir;

// Three levels, 10, 20 and 30, from four records; 10 occurs in both herds, so a repeated identity
// must count as one level.
OneTraitModel three_animals(const std::string& var_str) {
  OneTraitModel m;
  m.var_str = {var_str};
  m.records = {{1, 10, 1.0}, {1, 20, 2.0}, {2, 30, 3.0}, {2, 10, 1.5}};
  return m;
}

// Strips the blanks that pad each ID on the left and keeps the order of the file, so the
// comparisons also check sorting. Each line needs a non-blank character, as substr throws when
// find_first_not_of finds none.
std::vector<std::string> miss_ids(const ScratchDir& dir, const std::string& name) {
  std::vector<std::string> ids;
  for (const std::string& l : zav_test::lines_of(dir.read(name)))
    ids.push_back(l.substr(l.find_first_not_of(' ')));
  return ids;
}

TEST(StructureCheck, LevelsWithoutDiagonalGoToMissIdAndStopTheRun) {
  // Data animal 30 and file-only identity 40 have off-diagonal elements only.
  const std::vector<Element> file = {
      {0, 0, -1.5}, {10, 10, 2}, {20, 20, 2}, {30, 10, -0.5}, {40, 20, -0.5}};
  // The same elements in three forms: text, bare 16-byte elements under the name ending in .BIN,
  // and elements framed by length markers under the name ending in .bin. All three must give the
  // same report.
  struct Case {
    std::string var_str, file_name, text;
  } cases[] = {{"$VAR_STR 1 COR ASCII cor.txt", "cor.txt", zav_test::element_text(file)},
               {"$VAR_STR 1 GREL BINARY g.BIN", "g.BIN", zav_test::element_bytes(file)},
               {"$VAR_STR 1 GREL BINARY g.bin", "g.bin", zav_test::element_records(file)}};
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write(c.file_name, c.text);
    const zav_test::RunResult r = zav_test::run_zav1(dir, three_animals(c.var_str));
    EXPECT_EQ(r.exit_status, 16) << c.var_str;
    // 30 comes from the data and 40 from the file alone; both are listed, in ascending order.
    EXPECT_EQ(miss_ids(dir, "MISS_ID1"), (std::vector<std::string>{"30", "40"})) << c.var_str;
    EXPECT_TRUE(has(r.out, "ID's in data, but not in the variance structure file")) << r.out;
    EXPECT_TRUE(has(r.out, "The missing ID's are stored in a file named MISS_ID1"));
    EXPECT_EQ(zav_test::value_after(r.out, "No. of missing ID's: "), 2);
    // The file has five records, but the leading one with identities 0 0 holds the log determinant
    // and is not counted.
    EXPECT_EQ(zav_test::value_after(r.out, "No. of records processed"), 4);
    EXPECT_EQ(zav_test::value_after(r.out, "No. of diagonal elements"), 2);
    EXPECT_TRUE(has(dir.read("ZAV1.log"), "Error(s) found in variance structure file(s)"));
    // The recoded files must not appear once the check has failed.
    EXPECT_FALSE(dir.exists("COR1") || dir.exists("GINV1"));
  }
}

TEST(StructureCheck, IdentityListOfGrelMarksItsIdentities) {
  ScratchDir dir;
  dir.write("g.txt", "10 10 1.0\n");  // not read by the checking pass
  // The list names 20 and 10, so only 30 is missing. 20 counts as present although g.txt has no
  // diagonal for it, and the word after 20 is ignored.
  dir.write("ids.txt", "20 first\n10\n");
  const zav_test::RunResult r =
      zav_test::run_zav1(dir, three_animals("$VAR_STR 1 GREL ASCII g.txt ids.txt"));
  EXPECT_EQ(r.exit_status, 16);
  EXPECT_EQ(miss_ids(dir, "MISS_ID1"), (std::vector<std::string>{"30"}));
  // The count belongs to reading matrix records, so its absence shows that the list was used
  // instead of g.txt.
  EXPECT_FALSE(has(r.out, "No. of records processed"));
  EXPECT_EQ(zav_test::line_with(r.out, "Processing G**(-1)"),
            "                 Processing G**(-1) for random factor                   1");
}

// The limit of 50 applies to the listing only; MISS_ID1 and the count cover all 51 levels.
TEST(StructureCheck, FiftyListedOfFiftyOneMissingLevels) {
  OneTraitModel m;
  m.var_str = {"$VAR_STR 1 COR ASCII cor.txt"};
  // IDs run down from 999 to 948. 999 has the only diagonal element, which leaves 948 to 998
  // missing; as the data are in descending order, the ascending output shows that the levels were
  // sorted.
  for (int a = 1; a <= 52; ++a) m.records.emplace_back(1, 1000 - a, 1.0);
  ScratchDir dir;
  dir.write("cor.txt", "999 999 1.0\n");
  const zav_test::RunResult r = zav_test::run_zav1(dir, m);
  EXPECT_EQ(r.exit_status, 16);
  const std::vector<std::string> ids = miss_ids(dir, "MISS_ID1");
  ASSERT_EQ(ids.size(), 51u);
  EXPECT_EQ(ids.front(), "948");
  EXPECT_EQ(ids.back(), "998");
  EXPECT_TRUE(has(r.out, "Only the first 50 printed above"));
  // The line breaks on both sides make this match a whole listing line. The 50 printed IDs are 948
  // to 997, so 998 is the one left out.
  EXPECT_TRUE(has(r.out, "\n                                948\n"));
  EXPECT_FALSE(has(r.out, "\n                                998\n"));
  EXPECT_EQ(zav_test::value_after(r.out, "No. of missing ID's: "), 51);
}

TEST(StructureCheck, UnreadableFirstRecordEndsTheRun) {
  // Three ways to fail at once: no record at all, 12 bytes where an element takes 16, and an
  // identity of 3000000000, above the 32-bit maximum of 2147483647.
  struct Case {
    std::string var_str, file_name, text, message;
  } cases[] = {
      {"$VAR_STR 1 COR ASCII cor.txt", "cor.txt", "",
       "ERROR reading first record in the internal file contaning the COR"},
      {"$VAR_STR 1 COR BINARY cor.BIN", "cor.BIN", std::string(12, '\0'),
       "ERROR reading first record in the internal file contaning the COR"},
      {"$VAR_STR 1 COR ASCII cor.txt", "cor.txt", "10 3000000000 1.0\n",
       "ERROR reading first record in the internal file contaning the COR"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write(c.file_name, c.text);
    const zav_test::RunResult r = zav_test::run_zav1(dir, three_animals(c.var_str));
    EXPECT_EQ(r.exit_status, 16);
    EXPECT_TRUE(has(dir.read("ZAV1.log"), c.message)) << dir.read("ZAV1.log");
  }
  // GREL has its own message for this fault, and it is looked for in the listing instead of
  // ZAV1.log.
  ScratchDir dir;
  dir.write("g.txt", "");
  const zav_test::RunResult r =
      zav_test::run_zav1(dir, three_animals("$VAR_STR 1 GREL ASCII g.txt"));
  EXPECT_EQ(r.exit_status, 16);
  EXPECT_TRUE(has(r.out,
                  "ERROR reading the first record of the file with the GREL         matrix for "
                  "random effect   1"))
      << r.out;
}

}  // namespace

namespace {

// A value of a structure file that is NaN or infinite, or any record after
// the first that does not read, ends the run with the file, the record and
// the reason; the first record's fault keeps its own report and its reason
// goes to the listing. The bad records follow every diagonal element, so
// that a reader stopping there silently would let the run finish.
TEST(StructureCheck, NonFiniteOrUnreadableRecordsEndTheRun) {
  const double inf = std::numeric_limits<double>::infinity();
  // Gives every level in the data its diagonal element, so no missing ID can be the cause of exit
  // status 16 in the cases below.
  const std::string diagonal = "10 10 2\n20 20 2\n30 30 2\n";
  // Records are counted from 1, so a line added after the three diagonals is record 4, and record
  // 5 when a good element stands between. The expected text spells infinity out, also where the
  // file says Inf.
  struct Case {
    std::string var_str, file_name, text, where, reason;
  } cases[] = {
      {"$VAR_STR 1 COR ASCII cor.txt", "cor.txt", "10 10 NaN\n" + diagonal, "record 1",
       "element (10, 10): the value NaN is not a finite number"},
      {"$VAR_STR 1 COR ASCII cor.txt", "cor.txt", diagonal + "10 20 NaN\n", "record 4",
       "element (10, 20): the value NaN is not a finite number"},
      {"$VAR_STR 1 COR ASCII cor.txt", "cor.txt", diagonal + "10 20 -0.5\n20 30 Inf\n", "record 5",
       "element (20, 30): the value Infinity is not a finite number"},
      {"$VAR_STR 1 COR ASCII cor.txt", "cor.txt", diagonal + "10 20 x\n", "record 4",
       "a value that cannot be read"},
      {"$VAR_STR 1 COR BINARY cor.BIN", "cor.BIN",
       zav_test::element_bytes({{10, 10, 2}, {20, 20, 2}, {30, 30, 2}, {30, 10, -inf}}), "record 4",
       "element (30, 10): the value -Infinity is not a finite number"},
      {"$VAR_STR 1 GREL ASCII g.txt", "g.txt", diagonal + "10 30 NaN\n", "record 4",
       "element (10, 30): the value NaN is not a finite number"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write(c.file_name, c.text);
    const zav_test::RunResult r = zav_test::run_zav1(dir, three_animals(c.var_str));
    EXPECT_EQ(r.exit_status, 16) << c.text;
    // For example "cor.txt, record 4".
    const std::string message = c.file_name + ", " + c.where;
    const std::string log = dir.read("ZAV1.log");
    // Only the first record has its reason checked in the listing; for later ones the place and
    // the reason must both be in ZAV1.log.
    if (c.where == "record 1") {
      EXPECT_TRUE(has(r.out, message + ": " + c.reason)) << c.text << r.out;
      EXPECT_TRUE(has(log, "ERROR reading first record")) << log;
    } else {
      EXPECT_TRUE(has(log, message)) << log;
      EXPECT_TRUE(has(log, c.reason)) << log;
    }
    // The elements before the bad record were good, yet no partly recoded matrix may be left
    // behind.
    EXPECT_FALSE(dir.exists("COR1") || dir.exists("GINV1")) << c.text;
  }
}

}  // namespace
