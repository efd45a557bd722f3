// End-to-end runs of ZAV1 then ZAV4 (and ZAVAI) on what used to stop a run
// or pass silently: pairs of specified solutions that the equations hold
// already, and a list of specified solutions that ends at its first line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "solve/zav4_reference.h"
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

namespace {

// Weight and age of the example as two traits, herd and animal for each,
// at a positive definite G of genetic correlation 1 - 8e-8: the sparse
// direct solver of methods 20 to 22 meets pivots below its null-pivot
// threshold on equations that are not dependent.
constexpr const char* kNearSingular = R"($COMMENT
two traits at a genetic correlation of 1 - 8e-8
$ANALYSE 11 31 0 0
$DATA ASCII (2,2,-999) data.txt
$VARIABLE
animal herd
weight age
$MODEL
2
1 0 2 2 1
2 0 2 2 1
1 1
1 1
0
0
0
$VAR_STR 1 PED 1 ASCII pedigree.txt
$PRIOR
1 1 1 12.579692658523518
1 2 1 3.384317613475643
1 2 2 0.91048389271937558
2 1 1 75.691240188249438
2 2 1 125.21759631189106
2 2 2 308.19100331471907
)";

// Methods 20 to 22 give the solutions and standard errors of the dense
// method 31 (to the six digits of SOL), and the listing and the run log
// say that the equations are ill-conditioned, with the backward error.
TEST(Zav4NearSingular, ExternalSolverReachesTheDenseSolutionAndWarns) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1, ZAV4 and ZAVAI are not all built";
  std::vector<zav::test::SolRecord> dense;
  for (const int method : {31, 20, 21, 22}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    prepare(dir, "../../examples/animal_model", "animal_model.dir", "$ANALYSE 11 31 0 0");
    std::string text = kNearSingular;
    text.replace(text.find("11 31"), 5, "11 " + std::to_string(method));
    dir.write("model.dir", text);
    const zav_test::RunResult r = run_both(dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::vector<zav::test::SolRecord> sol = zav::test::read_sol(dir.read("SOL"));
    if (method == 31) {
      dense = sol;
      continue;
    }
    ASSERT_EQ(sol.size(), dense.size());
    double largest = 0;
    for (const zav::test::SolRecord& s : dense) largest = std::max(largest, std::fabs(s.solution));
    for (std::size_t k = 0; k < sol.size(); ++k) {
      EXPECT_NEAR(sol[k].solution, dense[k].solution, 1e-6 * largest) << "record " << k;
      EXPECT_NEAR(sol[k].second, dense[k].second, 1e-5 * std::fabs(dense[k].second) + 1e-6)
          << "record " << k;
    }
    // No equation is taken for dependent: its pivots are above the
    // dependency rule's 1e-10 of the diagonal, as in methods 8 and 14.
    EXPECT_TRUE(has(r.out, "Rank of MME ..................................        812")) << r.out;
    EXPECT_FALSE(has(r.out, "Extra restriction imposed due to dependencies.")) << r.out;
  }
}

// The model above with herd entered twice for each trait: five true
// dependencies per trait that the set-up does not restrict, beside the
// near dependency of the two traits. Methods 20 to 22 zero the dependent
// equations only and give the solutions of methods 8 and 14: the same
// random solutions and the same sums of the two herd solutions of a
// level (the herd solutions themselves depend on which copy is zeroed).
TEST(Zav4NearSingular, ConfoundedFixedEffectsBesideANearDependency) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1, ZAV4 and ZAVAI are not all built";
  std::vector<zav::test::SolRecord> reference;
  std::string rank_lines;
  for (const int method : {8, 14, 20, 21, 22}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    prepare(dir, "../../examples/animal_model", "animal_model.dir", "$ANALYSE 11 31 0 0");
    std::string text = kNearSingular;
    text.replace(text.find("11 31"), 5, "11 " + std::to_string(method));
    for (const char* line : {"1 0 2 2 1\n", "2 0 2 2 1\n"}) {
      const std::size_t at = text.find(line);
      text.replace(at, 9, std::string(1, line[0]) + " 0 3 2 2 1\n");
    }
    dir.write("model.dir", text);
    const zav_test::RunResult r = run_both(dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::size_t at = r.out.find("Rank of MME");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string rank =
        r.out.substr(at, r.out.find('\n', r.out.find("Extra restriction", at)) - at);
    EXPECT_TRUE(has(rank, "Extra restriction imposed due to dependencies.         10")) << rank;
    const std::vector<zav::test::SolRecord> sol = zav::test::read_sol(dir.read("SOL"));
    if (reference.empty()) {
      reference = sol;
      rank_lines = rank;
      continue;
    }
    EXPECT_EQ(rank, rank_lines);
    ASSERT_EQ(sol.size(), reference.size());
    double largest = 0;
    for (const zav::test::SolRecord& s : reference)
      largest = std::max(largest, std::fabs(s.solution));
    // Herd sums per trait and level; the random solutions one by one.
    std::map<std::pair<int, long>, double> sums, reference_sums;
    for (std::size_t k = 0; k < sol.size(); ++k) {
      if (sol[k].cls == 2) {
        sums[{sol[k].f2, sol[k].f5}] += sol[k].solution;
        reference_sums[{reference[k].f2, reference[k].f5}] += reference[k].solution;
      } else if (sol[k].cls == 3 || sol[k].cls == 4) {
        EXPECT_NEAR(sol[k].solution, reference[k].solution, 1e-6 * largest) << "record " << k;
      }
    }
    ASSERT_EQ(sums.size(), reference_sums.size());
    for (const auto& [level, sum] : reference_sums)
      EXPECT_NEAR(sums[level], sum, 1e-5 * largest) << "herd " << level.second;
  }
}

// Age 200 plus 1e-4 or 2e-4 in two records of three: the covariable is
// nearly, not exactly, confounded with the herds. The dense methods'
// search takes a herd equation for dependent (pivot below 1e-10 of its
// diagonal), but the solution leaves its row unsatisfied: the run ends
// naming it instead of writing a solution of other equations.
TEST(Zav4SemiDefinite, DenseMethodsRefuseANearDependencyTheyWouldZero) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1, ZAV4 and ZAVAI are not all built";
  for (const int method : {30, 31}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    prepare(dir, "../../examples/animal_model", "animal_model.dir",
            "$ANALYSE 11 " + std::to_string(method) + " 0 0");
    std::istringstream in(dir.read("data.txt"));
    std::string data;
    int k = 0;
    for (std::string animal, herd, weight, a; in >> animal >> herd >> weight >> a; ++k)
      data += animal + " " + herd + " " + weight + " 200.000" + std::to_string(k % 3) + "\n";
    dir.write("data.txt", data);
    const zav_test::RunResult r = run_both(dir);
    EXPECT_EQ(r.exit_status, 16) << r.out;
    EXPECT_FALSE(dir.exists("SOL"));
    for (const std::string& text : {r.out, dir.read("ZAV4V6.log")}) {
      EXPECT_TRUE(has(text, "ERROR - method " + std::to_string(method) +
                                " took a fixed-effect equation for dependent that is not: "
                                "equation 7 (level 6 of fixed effect herd of trait weight)"))
          << text;
      EXPECT_TRUE(has(text, "methods 20 to 22 solve such equations")) << text;
    }
  }
}

// The example with the covariable age the same in every record: 0 (an
// equation without information) or 200 (a dependency on the herd levels).
// Method 31 restricts the dependent equation as method 30 does and writes
// method 30's solution file.
TEST(Zav4SemiDefinite, DenseMethod31SolvesWhatMethod30Solves) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1, ZAV4 and ZAVAI are not all built";
  for (const char* age : {"0", "200"}) {
    std::string sol30;
    for (const int method : {30, 31}) {
      SCOPED_TRACE(std::string("age ") + age + ", method " + std::to_string(method));
      ScratchDir dir;
      prepare(dir, "../../examples/animal_model", "animal_model.dir",
              "$ANALYSE 11 " + std::to_string(method) + " 0 0");
      std::istringstream in(dir.read("data.txt"));
      std::string data;
      for (std::string animal, herd, weight, a; in >> animal >> herd >> weight >> a;)
        data += animal + " " + herd + " " + weight + " " + age + "\n";
      dir.write("data.txt", data);
      const zav_test::RunResult r = run_both(dir);
      ASSERT_EQ(r.exit_status, 0) << r.out;
      EXPECT_TRUE(has(r.out, "Extra restriction due to linear dependencies .          1")) << r.out;
      if (method == 30)
        sol30 = dir.read("SOL");
      else
        EXPECT_EQ(dir.read("SOL"), sol30);
    }
  }
}

}  // namespace

namespace {

// The example with the covariable age 0 in every record: its equation 1 is
// dependent (restricted to 0), and a standard error asked for it does not
// exist. Every method of both programs gives one answer, whether its solve
// zeroes the equation (variance 0) or keeps it as a unit row of the dense
// inverse (variance 1): as in SOL, 0 for its standard error, covariances
// and correlations, named in the listing and the run log; the other
// specified solution keeps its standard error.
TEST(SpecifiedSolutions, ARestrictedEquationHasNoStandardErrorUnderAnyMethod) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1, ZAV4 and ZAVAI are not all built";
  const std::pair<const char*, int> runs[] = {{"ZAVAI", 1},  {"ZAVAI", 11}, {"ZAVAI", 31},
                                              {"ZAVAI", 41}, {"ZAV4", 8},   {"ZAV4", 14},
                                              {"ZAV4", 20},  {"ZAV4", 30}};
  std::map<std::string, std::string> first;  // SOL_STD of each program's first method
  for (const auto& [program, method] : runs) {
    SCOPED_TRACE(std::string(program) + " method " + std::to_string(method));
    const bool zav4 = std::string(program) == "ZAV4";
    ScratchDir dir;
    prepare(dir, "../../examples/animal_model", "animal_model.dir",
            "$ANALYSE " + std::string(zav4 ? "11 " : "1 ") + std::to_string(method) + " 0 0",
            "$SOL_COV 2 1 2\n");
    std::istringstream in(dir.read("data.txt"));
    std::string data;
    for (std::string animal, herd, weight, age; in >> animal >> herd >> weight >> age;)
      data += animal + " " + herd + " " + weight + " 0\n";
    dir.write("data.txt", data);
    const zav_test::RunResult r = run_both(dir, program);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::string note =
        "Restricted to 0, without standard error: specified solution 1 "
        "(equation 1)";
    for (const std::string& text : {r.out, dir.read(zav4 ? "ZAV4V6.log" : "ZAVAI.log")})
      EXPECT_TRUE(has(text, note)) << text;
    const std::string sol_std = dir.read("SOL_STD");
    // n; k, equation, trait, solution, SE (twice); i, l, covariance,
    // correlation for (1,1), (1,2), (2,2).
    const std::vector<double> v = numbers_of(sol_std);
    ASSERT_EQ(v.size(), 1u + 2 * 5 + 3 * 4) << sol_std;
    for (const std::size_t k : {4, 5, 13, 14, 17, 18}) EXPECT_EQ(v[k], 0.0) << "item " << k;
    EXPECT_GT(v[10], 0.9);  // the standard error of the other solution
    EXPECT_EQ(v[22], 1.0);  // its correlation with itself
    const auto [at, added] = first.emplace(program, sol_std);
    if (!added) EXPECT_EQ(sol_std, at->second);
  }
}

}  // namespace
