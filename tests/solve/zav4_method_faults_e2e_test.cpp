// End-to-end runs of ZAV1 then ZAV4 (and ZAVAI) on what used to stop a run
// or pass silently: pairs of specified solutions that the equations hold
// already, and a list of specified solutions that ends at its first line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using zav_test::ScratchDir;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAV4", "ZAVAI"});
}

// Copies the files of a model folder into dir, with the $ANALYSE line
// replaced and `extra` appended to the directive file `dir_file`.
void prepare(const ScratchDir& dir, const std::string& folder, const std::string& dir_file,
             const std::string& analyse, const std::string& extra = "") {
  for (const auto& e : std::filesystem::directory_iterator(zav_test::data_file(folder)))
    std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
  std::string text = dir.read(dir_file);
  const std::size_t at = text.find("$ANALYSE");
  text.replace(at, text.find('\n', at) - at, analyse);
  dir.write("model.dir", text + extra);
}

zav_test::RunResult run_both(const ScratchDir& dir, const std::string& program = "ZAV4") {
  const zav_test::RunResult z1 = zav_test::run_program("ZAV1", dir, "model.dir");
  EXPECT_EQ(z1.exit_status, 0) << z1.out;
  return zav_test::run_program(program, dir);
}

bool has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// The numbers of SOL_STD (solutions, errors, covariances, correlations).
std::vector<double> numbers_of(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  std::string word;
  while (in >> word) v.push_back(std::stod(word));
  return v;
}

// Pairs of specified solutions named larger equation first, whose element
// the equations hold already (5 with 1: a herd and a sex level), and
// repeated equations: the pair is one element of the matrix, and every
// direct method gives the covariances of the dense method 31.
TEST(Zav4SpecifiedSolutions, PairsHeldByTheEquationsUnderEveryMethod) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1, ZAV4 and ZAVAI are not all built";
  for (const std::string list :
       {"$SOL_COV 2 5 1\n", "$SOL_COV 4 8 2 6 8\n", "$SOL_COV 5 1 9 1 4 9\n"}) {
    std::vector<double> dense;
    for (const int method : {31, 8, 9, 10, 14, 15}) {
      const std::string what = list + "method " + std::to_string(method);
      ScratchDir dir;
      prepare(dir, "zav4/sire", "model.dir", "$ANALYSE 11 " + std::to_string(method) + " 0 0",
              list);
      const zav_test::RunResult r = run_both(dir);
      ASSERT_EQ(r.exit_status, 0) << what << "\n" << r.out;
      const std::vector<double> got = numbers_of(dir.read("SOL_STD"));
      if (method == 31) {
        dense = got;
        continue;
      }
      ASSERT_EQ(got.size(), dense.size()) << what;
      for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_NEAR(got[k], dense[k], 2e-6 * std::fabs(dense[k]) + 1e-9) << what << " item " << k;
    }
    // The REML program builds the same pairs into its equations.
    ScratchDir dir;
    prepare(dir, "zav4/sire", "model.dir", "$ANALYSE 1 1 0 0", list);
    const zav_test::RunResult r = run_both(dir, "ZAVAI");
    EXPECT_EQ(r.exit_status, 0) << list << r.out;
    EXPECT_FALSE(has(r.out, "ERROR IN SPFAC")) << list << r.out;
  }
}

// A list of specified solutions whose first line holds no number is read
// as an empty list: the listing and the run log say so and name the file.
TEST(Zav4SpecifiedSolutions, AListEndingAtItsFirstLineIsReportedEmpty) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1, ZAV4 and ZAVAI are not all built";
  ScratchDir dir;
  prepare(dir, "zav4/sire", "model.dir", "$ANALYSE 11 31 0 0", "$ZAV4\neq 2\n5\n");
  const zav_test::RunResult r = run_both(dir);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  const std::string end =
      "The specified solutions end at line 1 of file \"ZAV4.dir\", which holds no equation number";
  const std::string empty = "The list of specified solutions is empty: no standard errors";
  EXPECT_TRUE(has(r.out, end)) << r.out;
  EXPECT_TRUE(has(r.out, empty)) << r.out;
  const std::string log = dir.read("ZAV4V6.log");
  EXPECT_TRUE(has(log, end)) << log;
  EXPECT_TRUE(has(log, empty)) << log;
  EXPECT_FALSE(dir.exists("SOL_STD"));
}

}  // namespace
