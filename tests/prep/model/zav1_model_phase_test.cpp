// ZAV1 end to end through the model phase: the directive file of the
// two-trait model, its ZAV_LOG tables, the model listings and the dump.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Drops trailing blanks only; tabs and carriage returns stay. The empty() test keeps back() off an
// empty string.
std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Looks for the wanted lines as one unbroken run, in order. Only the lines of the text are
// trimmed, so an entry of want that ends in a blank can never match, while an empty want always
// does.
bool has_block(const std::string& text, const std::vector<std::string>& want) {
  std::vector<std::string> lines;
  for (auto& l : zav_test::lines_of(text)) lines.push_back(rtrim(l));
  return std::search(lines.begin(), lines.end(), want.begin(), want.end()) != lines.end();
}

// Binary mode keeps the line ends as they are in the copy written to the scratch directory. A file
// that cannot be opened gives an empty string, not an error.
std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TEST(Zav1ModelPhase, TwoTraitModelThroughTheListings) {
  zav_test::ScratchDir dir;
  dir.write("dir.txt", file_text(zav_test::data_file("model/two_trait.dir")));
  dir.write("data.txt", "1 1 1 1 1 1.0 2.0 1.0 3.0 4.0 0.1 0.2\n");
  dir.write("ped.txt", "1 0 0 1\n");
  const auto r = zav_test::run_program("ZAV1", dir, "dir.txt");
  // The prior section gives the first matrix only: the run stops after the
  // first data pass, with the listings of the model written.
  EXPECT_EQ(r.exit_status, 16);
  EXPECT_NE(dir.read("ZAV1.log").find("Priors missing for co-variance matrix: 2"),
            std::string::npos);
  EXPECT_NE(dir.read("ZAV1.log").find("Process model info."), std::string::npos);

  const std::string zlog = dir.read("ZAV_LOG");
  // Integer input numbers of the class effects: y1 uses 1, 2, 3 and 5, while y2 uses input 1
  // twice, then 3 and 4.
  EXPECT_TRUE(has_block(zlog, {"   Trait  |   1   2   3   4", " -------- |  --- --- --- ---",
                               " y1       |   1   2   3   5", " y2       |   1   1   3   4"}))
      << zlog;
  // Matrix number of each random effect: y1 has one effect in each of the two matrices, y2 has
  // both of its effects in matrix 1.
  EXPECT_TRUE(has_block(zlog, {" Trait    |   1   2", " -------- |  --- ---", " y1       |   1   2",
                               " y2       |   1   1"}));

  // The first two literals have no comma between them and join into one line, so this block is two
  // lines, not three.
  EXPECT_TRUE(has_block(
      r.out, {" y1             1       3         0        4       3(    1)       1(    1)"
              "       2(    0)",
              " y2             2       0         0        2        4           2           2"}))
      << r.out;
  EXPECT_TRUE(has_block(r.out, {std::string(30, ' ') + "y1        1     0",
                                std::string(30, ' ') + "y2        1     -"}));
}

namespace {

struct PhaseFault {
  std::string name;
  std::string extra_directives;  // appended to the two-trait directive file
  std::string pedigree;
  std::vector<std::string> run_log;
};

class Zav1ModelPhaseFault : public ::testing::TestWithParam<PhaseFault> {};

// The two-trait run without a fault also ends with 16, so the exit code alone does not show that
// the fault was found; the texts looked up in the log do.
TEST_P(Zav1ModelPhaseFault, StopsWith16) {
  const auto& c = GetParam();
  zav_test::ScratchDir dir;
  dir.write("dir.txt", file_text(zav_test::data_file("model/two_trait.dir")) + c.extra_directives);
  dir.write("data.txt", "1 1 1 1 1 1.0 2.0 1.0 3.0 4.0 0.1 0.2\n");
  dir.write("ped.txt", c.pedigree);
  const auto r = zav_test::run_program("ZAV1", dir, "dir.txt");
  EXPECT_EQ(r.exit_status, 16);
  const std::string log = dir.read("ZAV1.log");
  for (const auto& t : c.run_log) EXPECT_NE(log.find(t), std::string::npos) << t << "\n" << log;
  EXPECT_EQ(r.out.find("data passes not built yet"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Zav1ModelPhaseFault,
    ::testing::Values(
        PhaseFault{"PedigreeWithThreeColumns",
                   "",
                   "1 0 0\n",
                   {"The pedigree file for random factor 1",
                    "do not contain 4 columns: ID, Sire_ID, Dam_ID/MGS_ID and Sort_Var"}},
        PhaseFault{"UnknownGlmmFamily",
                   "$GLMM 1 VARF=POISON LINK=LOG\n",
                   "1 0 0 1\n",
                   {"Error(s) in GLMM specification"}},
        PhaseFault{"TraitDeviationsForMissingFactor",
                   "$TD_PTD 5 AM\n",
                   "1 0 0 1\n",
                   {"Error in specification for computation of TD and PTD",
                    "Random effect specified is out of bounds: 5", "Must be between 1 and 2"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
