// What a user reads when a run does not do what its directive file asks, or
// leaves out part of its input: the examples of examples/ with one change,
// run with the real programs. Every note names what is not done and why,
// in the listing and in the run log.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using zav_test::RunResult;
using zav_test::ScratchDir;

// The example's files in dir, with `from` replaced by `to` in `file`
// (nothing replaced when `from` is empty) and `extra` appended to the
// directive file.
void example(const ScratchDir& dir, const std::string& folder, const std::string& file,
             const std::string& from, const std::string& to, const std::string& directive,
             const std::string& extra = "") {
  for (const auto& e : fs::directory_iterator(zav_test::data_file("../../examples/" + folder)))
    fs::copy_file(e.path(), dir / e.path().filename().string());
  if (!from.empty()) zav_test::replace_in_file(dir, file, from, to);
  dir.write(directive, dir.read(directive) + extra);
}

std::size_t words_of(const std::string& line) {
  std::istringstream in(line);
  std::size_t n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// $SOL_PEV under a ZAV4 method that does not write SOL_PEVk: a note in the
// listing and the run log naming the method and those that write it;
// method 9 writes the file without a note.
TEST(UserNotes, SolPevUnderAMethodThatDoesNotWriteIt) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4"})) GTEST_SKIP() << "ZAV1 and ZAV4 not built";
  const std::string note = "$SOL_PEV of random factor(s) 1 is not served by method ";
  const std::string who = "SOL_PEV files are written by ZAV4 method 9 and by ZAVAI (task 1)";
  for (const int method : {3, 8, 21, 31, 9}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    example(dir, "animal_model", "animal_model.dir", "$ANALYSE 11 21 0 0",
            "$ANALYSE 11 " + std::to_string(method) + " 0 0", "animal_model.dir", "$SOL_PEV 1\n");
    ASSERT_EQ(zav_test::run_program("ZAV1", dir, "animal_model.dir").exit_status, 0);
    const RunResult r = zav_test::run_program("ZAV4", dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::string log = dir.exists("ZAV4V6.log") ? dir.read("ZAV4V6.log") : "";
    const std::string named = note + std::to_string(method) + ": no SOL_PEV file is written";
    EXPECT_EQ(dir.exists("SOL_PEV1"), method == 9);
    EXPECT_EQ(has(r.out, named), method != 9) << r.out;
    EXPECT_EQ(has(r.out, who), method != 9);
    EXPECT_EQ(has(log, named) && has(log, who), method != 9) << log;
  }
}

// The listing describes the columns RESIDUAL holds under every method: a
// linear record is the record number, the observation, the prediction, the
// residual, the hat value (0 where the method computes none) and the
// observation corrected for the fixed effects.
TEST(UserNotes, ResidualColumnsAreTheOnesTheListingDescribes) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4"})) GTEST_SKIP() << "ZAV1 and ZAV4 not built";
  const std::string rows =
      "   1 Integer*4  Record number (position) in the input file\n"
      "   2 Real*4     Observation for trait 1\n"
      "   3 Real*8     Predicted value for trait 1\n"
      "   4 Real*8     Residual for trait 1\n"
      "   5 Real*8     Diagonal elements of the \"hat matrix\"\n"
      "   6 Real*8     Observed value corrected for fixed effects for trait 1\n"
      "  \n";
  for (const int method : {8, 9, 14, 21, 31}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    example(dir, "animal_model", "animal_model.dir", "$ANALYSE 11 21 0 0",
            "$ANALYSE 11 " + std::to_string(method) + " 0 0", "animal_model.dir",
            "$RESIDUAL ASCII\n");
    ASSERT_EQ(zav_test::run_program("ZAV1", dir, "animal_model.dir").exit_status, 0);
    const RunResult r = zav_test::run_program("ZAV4", dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(has(r.out, rows)) << r.out;
    const std::vector<std::string> lines = zav_test::lines_of(dir.read("RESIDUAL"));
    ASSERT_EQ(lines.size(), 384u);  // one line per record with the trait
    for (const std::string& l : lines) ASSERT_EQ(words_of(l), 6u) << l;
    // Record 1: the hat value of the sparse and direct methods; 0 under the
    // dense method 31, which computes none.
    std::istringstream first(lines[0]);
    double v[6];
    for (double& x : v) first >> x;
    EXPECT_EQ(v[0], 1);
    if (method == 31)
      EXPECT_EQ(v[4], 0.0);
    else
      EXPECT_NEAR(v[4], 0.170450493, 1e-8);
  }
}

// An animal given as its own parent: the listing gives the reason and that
// neither parent of the line is taken, the run log counts such lines. The
// rule stays: the line is dropped, so the animal has unknown parents.
TEST(UserNotes, AnimalGivenAsItsOwnParent) {
  if (!zav_test::programs_built({"ZAV1"})) GTEST_SKIP() << "ZAV1 not built";
  ScratchDir dir;
  example(dir, "animal_model", "pedigree.txt", "1042 1009 1034 2017", "1042 1042 1034 2017",
          "animal_model.dir");
  const RunResult r = zav_test::run_program("ZAV1", dir, "animal_model.dir");
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_TRUE(has(r.out,
                  "\n           the animal is given as its own sire: the line is not used, neither "
                  "parent is taken (the animal has unknown parents)\n"))
      << r.out;
  const std::string log = dir.read("ZAV1.log");
  EXPECT_TRUE(has(log, "WARNING - 1 line(s) of the pedigree of random factor 1 not used")) << log;
  EXPECT_TRUE(has(log, "1 of them give the animal as its own parent")) << log;
  // The dropped line leaves 1042 without parents in INBREED.
  bool seen = false;
  for (const std::string& line : zav_test::lines_of(dir.read("INBREED"))) {
    std::istringstream in(line);
    long id = 0, records = 0, number = 0, sort = 0, sire = -1, dam = -1;
    in >> id >> records >> number >> sort >> sire >> dam;
    if (id != 1042) continue;
    seen = true;
    EXPECT_EQ(sire, 0);
    EXPECT_EQ(dam, 0);
  }
  EXPECT_TRUE(seen);
}

// Messages that name what is wrong and what is valid.
TEST(UserNotes, MessagesNameTheValueAndTheRule) {
  if (!zav_test::programs_built({"ZAV1"})) GTEST_SKIP() << "ZAV1 not built";
  struct Case {
    const char* name;
    const char* folder;
    const char* directive;
    const char* file;
    const char* from;
    const char* to;
    std::vector<std::string> listed;
  } cases[] = {
      {"family misspelt",
       "binary_trait",
       "binary_glmm.dir",
       "binary_glmm.dir",
       "VARF=BINOMIAL",
       "VARF=BINOMAL",
       {" ERROR - Specified variance function BINOMAL for trait",
        "         Implemented families (VARF=): NORMAL POISSON BINOMIAL GAMMA INVGAUSSIAN and "
        "USER"}},
      {"link misspelt",
       "binary_trait",
       "binary_glmm.dir",
       "binary_glmm.dir",
       "LINK=PROBIT",
       "LINK=PROBT",
       {"         Implemented links (LINK=): IDENTITY LOG EXPONENTIAL RECIPROCAL LOGIT PROBIT "
        "COMPLOG LOGLOG and USER"}},
      // Record 7 of the binary example coded 2.
      {"binary out of range",
       "binary_trait",
       "binary_glmm.dir",
       "data.txt",
       "\n3007 6 1\n",
       "\n3007 6 2\n",
       {"Real input column: 1; Number of times: 1; the first: record 7, value 2.000000"}},
      // A prior variance far below its trait's others and its data: the rule
      // and the values.
      {"small prior",
       "animal_model",
       "animal_model.dir",
       "animal_model.dir",
       "1 1 1 12.0",
       "1 1 1 12e-12",
       {"is missing for trait: 1",
        "A variance at most 1e-11 of its trait's summed variances (28.0000) and below 1e-9 of the "
        "trait's variance in the data (90.0928) counts as missing (given: 0.120000E-10)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    example(dir, c.folder, c.file, c.from, c.to, c.directive);
    const RunResult r = zav_test::run_program("ZAV1", dir, c.directive);
    EXPECT_EQ(r.exit_status, 16);
    for (const std::string& t : c.listed) EXPECT_TRUE(has(r.out, t)) << t << "\n" << r.out;
  }
}

// ZAV4's iterative method 1 on a Poisson model asks for more workspace
// than it first gets: no fatal-error lines for the first try, a note that
// names both lengths and that the solve was repeated, and the run ends well.
TEST(UserNotes, WorkspaceRetryIsNotFatal) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4"})) GTEST_SKIP() << "ZAV1 and ZAV4 not built";
  ScratchDir dir;
  example(dir, "binary_trait", "binary_glmm.dir", "VARF=BINOMIAL LINK=PROBIT",
          "VARF=POISSON LINK=LOG", "binary_glmm.dir");
  zav_test::replace_in_file(dir, "binary_glmm.dir", "$ANALYSE 11 21", "$ANALYSE 11 1");
  ASSERT_EQ(zav_test::run_program("ZAV1", dir, "binary_glmm.dir").exit_status, 0);
  const RunResult r = zav_test::run_program("ZAV4", dir);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.out.find("F A T A L"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("NOT ENOUGH WORKSPACE"), std::string::npos) << r.out;
  EXPECT_TRUE(has(r.out,
                  " The workspace of      111040  words was too small for JCG: the solve was "
                  "repeated with the      112440  words it asked for\n"))
      << r.out;
}

}  // namespace
