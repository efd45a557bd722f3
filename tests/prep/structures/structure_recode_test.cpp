// The recoding pass of the user-supplied and genomic matrices, end to end:
// the files CORk, DOMk, IBDk and GINVk compared with the matrices given,
// in the level numbering worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "structure_fixture.h"

namespace {

using zav_test::Element;
using zav_test::has;
using zav_test::OneTraitModel;
using zav_test::ScratchDir;

// Each structure line needs its factor number in random; the default is a single factor, and {1,
// 2} puts two on the animal column.
OneTraitModel three_animals(const std::vector<std::string>& var_str,
                            std::vector<int> random = {1}) {
  OneTraitModel m;
  m.var_str = var_str;
  m.random = std::move(random);
  m.records = {{1, 10, 1.0}, {1, 20, 2.0}, {2, 30, 3.0}, {2, 10, 1.5}};
  return m;
}

TEST(StructureRecode, CorWithLogDeterminantRepeatedPairAndFileOnlyLevel) {
  // Levels by identity: 10 -> 1, 20 -> 2, 30 -> 3, 40 -> 4 (in the file only).
  const std::vector<Element> file = {{0, 0, -12.5}, {10, 10, 2},    {20, 10, 0.3}, {20, 20, 3},
                                     {30, 30, 4},   {40, 30, -0.2}, {10, 20, 0.4}, {40, 40, 5}};
  // One matrix in three forms: text, bare 16-byte elements (.BIN) and elements framed by length
  // markers (.seq), all expected to give the same COR1.
  struct Case {
    std::string var_str, file_name, text;
  } cases[] = {{"$VAR_STR 1 COR ASCII cor.txt", "cor.txt", zav_test::element_text(file)},
               {"$VAR_STR 1 COR BINARY cor.BIN", "cor.BIN", zav_test::element_bytes(file)},
               {"$VAR_STR 1 COR BINARY cor.seq", "cor.seq", zav_test::element_records(file)}};
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write(c.file_name, c.text);
    const zav_test::RunResult r = zav_test::run_zav1(dir, three_animals({c.var_str}));
    EXPECT_TRUE(zav_test::finished(r)) << r.out;
    // Written with the larger level first, in ascending order of rows and then columns. The pair
    // of 10 and 20 is given twice, as 0.3 and then 0.4; one element remains and holds the later
    // value.
    const std::vector<Element> expect = {{1, 1, 2}, {2, 1, 0.4},  {2, 2, 3},
                                         {3, 3, 4}, {4, 3, -0.2}, {4, 4, 5}};
    EXPECT_EQ(zav_test::elements_of(dir.read("COR1")), expect) << c.var_str;
    // Eight records less the leading 0 0 record; the repeated pair counts twice here but once in
    // n_elem below.
    EXPECT_EQ(zav_test::value_after(r.out, "No. of records processed"), 7);
    EXPECT_EQ(zav_test::value_after(r.out, "No. of diagonal elements"), 4);
    // Caused by 20 10 and 10 20 both being in the file.
    EXPECT_TRUE(has(r.out, "Contains both upper and lower off-diagonal elements"));
    EXPECT_EQ(zav_test::line_with(r.out, "For random factor: "),
              "                 For random factor:                  1");
    EXPECT_FALSE(dir.exists("MISS_ID1"));
    // The elements written are counted, not the records read.
    const zav_test::StructureInfo info = zav_test::structure_info(dir, 1);
    ASSERT_TRUE(info.read);
    EXPECT_EQ(info.ldet, -12.5);
    EXPECT_TRUE(info.l_ldet);
    EXPECT_EQ(info.n_elem, 6);
    // Four levels although the data have three: 40 gets a level from its diagonal element in the
    // file.
    EXPECT_EQ(info.nralev, 4);
  }
}

// PED factor 1 on the animal column with DOM (or ABS_QTL) factor 2 on it too.
OneTraitModel with_pedigree(const std::string& structure) {
  // Factor 1 brings the pedigree, and the tests pass the structure text for factor 2, so the files
  // to look at end in 2.
  return three_animals({"$VAR_STR 1 PED 2 ASCII ped.txt", "$VAR_STR 2 " + structure}, {1, 2});
}

// Pedigree: 5 and 6 founders, 10 of 5 and 6, 20 of 5, 30 of 10 and 20;
// sorted by the sort variable: 5 -> 1, 6 -> 2, 10 -> 3, 20 -> 4, 30 -> 5.
const char* kPedigree = "10 5 6 2000\n20 5 0 2001\n30 10 20 2002\n5 0 0 1990\n6 0 0 1991\n";

TEST(StructureRecode, DomIsIndexedByTheRecodedAnimalsOfItsPedigree) {
  ScratchDir dir;
  dir.write("ped.txt", kPedigree);
  dir.write("dom.txt", "0 0 1.25\n30 30 2.0\n10 10 1.5\n30 10 -0.25\n5 5 1.0\n20 20 1.0\n");
  const zav_test::RunResult r = zav_test::run_zav1(dir, with_pedigree("DOM 1 ASCII dom.txt"));
  EXPECT_TRUE(zav_test::finished(r)) << r.out;
  // The levels are the pedigree numbers, so 30 10 becomes row 5, column 3. Animal 5 has no data
  // but keeps its element as level 1. Animal 6 (level 2) has no element, and the run still
  // finishes.
  const std::vector<Element> expect = {
      {1, 1, 1.0}, {3, 3, 1.5}, {4, 4, 1.0}, {5, 3, -0.25}, {5, 5, 2.0}};
  EXPECT_EQ(zav_test::elements_of(dir.read("DOM2")), expect);
  const zav_test::StructureInfo info = zav_test::structure_info(dir, 2);
  EXPECT_EQ(info.ldet, 1.25);
  // Counts all five animals of the pedigree, not the four with a diagonal element.
  EXPECT_EQ(info.nralev, 5);
  EXPECT_EQ(info.n_elem, 5);
}

TEST(StructureRecode, UnknownIdentitiesOfADomFileAreListedAndStopTheRun) {
  ScratchDir dir;
  dir.write("ped.txt", kPedigree);
  std::string dom = "10 10 1.0\n20 20 1.0\n30 30 1.0\n77 77 1.0\n";
  // Partners 900 to 958 are unknown, 59 records, which with 77 77 makes 60 faulty ones.
  for (int i = 0; i < 59; ++i) dom += "10 " + std::to_string(900 + i) + " 0.1\n";
  dir.write("dom.txt", dom);
  const zav_test::RunResult r = zav_test::run_zav1(dir, with_pedigree("DOM 1 ASCII dom.txt"));
  EXPECT_EQ(r.exit_status, 16);
  EXPECT_TRUE(has(r.out, "ERROR in VAR_STR matrix for random effect           2")) << r.out;
  EXPECT_TRUE(has(r.out, "          77 x          77 x"));
  // An x follows each identity without a level: both in 77 77, but only the second one here, as 10
  // is known.
  EXPECT_TRUE(has(r.out, "          10           900 x"));
  EXPECT_TRUE(has(r.out, "          10           948 x"));
  // The listing stops after 50: 77 77 and then 900 to 948, which is 1 + 49. The total in the log
  // still covers all 60.
  EXPECT_FALSE(has(r.out, "          10           949 x"));
  EXPECT_TRUE(has(r.out, "More than 50 errors in this DOM/COR/IBD matrix"));
  EXPECT_FALSE(dir.exists("DOM2"));
  const std::string log = dir.read("ZAV1.log");
  EXPECT_TRUE(has(log, "Elements with ID's that have no level: 60")) << log;
}

TEST(StructureRecode, AbsQtlTakesItsLeadingRecordAsLogDeterminantInBothPasses) {
  ScratchDir dir;
  dir.write("ped.txt", kPedigree);
  dir.write("ibd.txt", "0 0 -3.5\n10 10 1.0\n20 20 1.0\n30 30 1.0\n20 30 0.5\n");
  const zav_test::RunResult r = zav_test::run_zav1(dir, with_pedigree("ABS_QTL 1 ASCII ibd.txt"));
  EXPECT_TRUE(zav_test::finished(r)) << r.out;
  // If the recoding pass took the 0 0 record for an element, identity 0 would have no level and
  // this heading would appear.
  EXPECT_FALSE(has(r.out, "ERROR in VAR_STR matrix"));
  // 20 30 is given with the smaller ID first and comes out as row 5, column 4. Animals 5 and 6
  // have no elements and none are added for them.
  const std::vector<Element> expect = {{3, 3, 1.0}, {4, 4, 1.0}, {5, 4, 0.5}, {5, 5, 1.0}};
  EXPECT_EQ(zav_test::elements_of(dir.read("IBD2")), expect);
  const zav_test::StructureInfo info = zav_test::structure_info(dir, 2);
  EXPECT_EQ(info.ldet, -3.5);
  EXPECT_TRUE(info.l_ldet);
}

TEST(StructureRecode, GenomicInverseHoldsEveryElementOfTheLowerTriangle) {
  // Levels 10 -> 1, 20 -> 2, 30 -> 3; the pair of 30 and 10 is not given.
  ScratchDir dir;
  dir.write("g.txt", "0 0 -3.5\n10 10 1.5\n10 20 -0.5\n20 20 2.5\n30 20 -0.25\n30 30 1.25\n");
  const zav_test::RunResult r =
      zav_test::run_zav1(dir, three_animals({"$VAR_STR 1 GREL ASCII g.txt"}));
  EXPECT_TRUE(zav_test::finished(r)) << r.out;
  // Unlike the other structures, the pair that is not given (levels 3 and 1) is written with the
  // value 0.0, so three levels always give 3 * 4 / 2 = 6 elements.
  const std::vector<Element> expect = {{1, 1, 1.5}, {2, 1, -0.5},  {2, 2, 2.5},
                                       {3, 1, 0.0}, {3, 2, -0.25}, {3, 3, 1.25}};
  EXPECT_EQ(zav_test::elements_of(dir.read("GINV1")), expect);
  // The first element after the 0 0 record, shown with its original IDs.
  EXPECT_TRUE(has(r.out, " id1,id2,e:           10          10"));
  const zav_test::StructureInfo info = zav_test::structure_info(dir, 1);
  EXPECT_EQ(info.ldet, -3.5);
  EXPECT_EQ(info.n_elem, 6);
  EXPECT_EQ(info.nralev, 3);
}

TEST(StructureRecode, GenomicIdentityWithoutLevelIsListedAndStopsTheRun) {
  ScratchDir dir;
  // The list covers every level in the data, so the checking pass succeeds without reading g.txt,
  // and 55 is first met when the matrix is recoded.
  dir.write("ids.txt", "10\n20\n30\n");
  dir.write("g.txt", "10 10 1.0\n20 20 1.0\n30 30 1.0\n55 10 0.5\n");
  const zav_test::RunResult r =
      zav_test::run_zav1(dir, three_animals({"$VAR_STR 1 GREL ASCII g.txt ids.txt"}));
  EXPECT_EQ(r.exit_status, 16);
  // Only 55 is marked; 10 has a level and is followed by blanks.
  EXPECT_TRUE(has(r.out, "          55 x          10  ")) << r.out;
  EXPECT_FALSE(dir.exists("GINV1"));
  EXPECT_TRUE(has(dir.read("ZAV1.log"), "Elements with ID's that have no level: 1"));
}

}  // namespace
