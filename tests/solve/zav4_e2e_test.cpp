// End-to-end runs of ZAV1 then ZAV4 on small models, with the solutions
// and prediction error variances of SOL compared with an independent dense
// solve of the same equations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "solve/zav4_reference.h"
#include "test_util.h"

namespace {

using zav::test::Dense;
using zav::test::ReferenceModel;
using zav::test::ReferenceSolution;
using zav_test::ScratchDir;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAV4"});
}

// Copies the files of tests/data/zav4/<model> into dir, with the method of
// the $ANALYSE line replaced and `extra` appended to the directive file.
void prepare(const ScratchDir& dir, const std::string& model, const std::string& analyse,
             const std::string& extra = "") {
  const std::filesystem::path from = zav_test::data_file("zav4/" + model);
  for (const auto& e : std::filesystem::directory_iterator(from))
    std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
  std::string text = dir.read("model.dir");
  const std::string line = "$ANALYSE 11 21 0 0";
  text.replace(text.find(line), line.size(), analyse);
  dir.write("model.dir", text + extra);
}

void run_zav1(const ScratchDir& dir) {
  const zav_test::RunResult r = zav_test::run_program("ZAV1", dir, "model.dir");
  ASSERT_EQ(r.exit_status, 0) << r.out;
}

Dense matrix(std::initializer_list<double> lower_by_rows, int n) {
  Dense d(n);
  auto it = lower_by_rows.begin();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) d.set_sym(i, j, *it++);
  return d;
}

struct Model {
  std::string name;
  ReferenceModel reference;
  bool pedigree_file;
};

std::vector<Model> models() {
  std::vector<Model> m(3);
  m[0].name = "sire";
  m[0].reference.ni = 3;
  m[0].reference.nr = 1;
  m[0].reference.traits = {{1, {1, 2}, {}}};
  m[0].reference.random_col = 3;
  m[0].reference.G0 = matrix({0.25}, 1);
  m[0].reference.R0 = matrix({3.0}, 1);
  m[0].reference.restricted = {{1, 2}};  // the last sex level
  m[0].pedigree_file = false;

  m[1].name = "animal_inbred";
  m[1].reference.ni = 2;
  m[1].reference.nr = 2;
  m[1].reference.traits = {{1, {2}, {2}}};
  m[1].reference.random_col = 1;
  m[1].reference.pedigree = true;
  m[1].reference.inbreeding = true;
  m[1].reference.G0 = matrix({0.4}, 1);
  m[1].reference.R0 = matrix({1.2}, 1);
  m[1].pedigree_file = true;

  m[2].name = "two_trait";
  m[2].reference.ni = 2;
  m[2].reference.nr = 2;
  m[2].reference.traits = {{1, {2}, {}}, {2, {2}, {}}};
  m[2].reference.random_col = 1;
  m[2].reference.pedigree = true;
  m[2].reference.G0 = matrix({0.5, 0.2, 0.8}, 2);
  m[2].reference.R0 = matrix({1.5, 0.4, 2.0}, 2);
  m[2].pedigree_file = true;
  return m;
}

// SOL holds six significant digits.
void expect_six_digits(double printed, double exact, const std::string& what) {
  EXPECT_LE(std::fabs(printed - exact), 5.1e-6 * std::fabs(exact) + 1e-12) << what;
}

class Zav4Run : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  }
};

INSTANTIATE_TEST_SUITE_P(DirectMethods, Zav4Run,
                         ::testing::Values(8, 9, 10, 14, 15, 20, 21, 22, 30, 31));
INSTANTIATE_TEST_SUITE_P(IterativeMethods, Zav4Run, ::testing::Values(1, 2, 3, 4, 5));

bool iterative(int method) {
  return method >= 1 && method <= 7;
}

TEST_P(Zav4Run, SolutionsAndErrorVariancesMatchADenseSolve) {
  const int method = GetParam();
  for (const Model& m : models()) {
    ScratchDir dir;
    prepare(dir, m.name, "$ANALYSE 11 " + std::to_string(method) + " 0 0");
    run_zav1(dir);
    const zav_test::RunResult r = zav_test::run_program("ZAV4", dir);
    ASSERT_EQ(r.exit_status, 0) << m.name << "\n" << r.out;
    EXPECT_NE(r.out.find(" End of ZAV4"), std::string::npos);
    EXPECT_FALSE(dir.exists("RCDATA_I"));
    EXPECT_FALSE(dir.exists("RCDATA_R"));

    const ReferenceSolution ref =
        zav::test::reference_solution(m.reference, (dir / "data.txt").string(),
                                      m.pedigree_file ? (dir / "ped.txt").string() : "");
    double largest = 0;
    for (double v : ref.sol) largest = std::max(largest, std::fabs(v));
    std::size_t compared = 0;
    for (const zav::test::SolRecord& s : zav::test::read_sol(dir.read("SOL"))) {
      if (s.cls == 0) continue;
      const auto it = ref.index.find(s.key());
      ASSERT_NE(it, ref.index.end()) << m.name << ": record class " << s.cls << " code " << s.f5;
      const auto e = static_cast<std::size_t>(it->second);
      const std::string what =
          m.name + " method " + std::to_string(method) + " code " + std::to_string(s.f5);
      if (iterative(method)) {
        // Solved to the stopping criterion 5e-6 on the estimated relative
        // error (SSORSI ends about 1.4e-4 from the solution on the inbred
        // animal model); the iterative methods write no standard errors.
        EXPECT_LE(std::fabs(s.solution - ref.sol[e]), 3e-4 * largest) << what;
        EXPECT_EQ(s.second, 0.0) << what;
      } else {
        expect_six_digits(s.solution, ref.sol[e], what + " solution");
        expect_six_digits(s.second, std::sqrt(ref.pev[e]), what + " standard error");
      }
      ++compared;
    }
    EXPECT_EQ(compared, ref.index.size()) << m.name;
  }
}

// The column of values `col` (0-based, blank-separated) of every line.
std::vector<double> column(const std::string& text, std::size_t col) {
  std::vector<double> out;
  for (const std::string& line : zav_test::lines_of(text)) {
    std::istringstream in(line);
    std::vector<std::string> v{std::istream_iterator<std::string>(in),
                               std::istream_iterator<std::string>()};
    if (col < v.size()) out.push_back(std::stod(v[col]));
  }
  return out;
}

// SOL_STD, the hat values of RESIDUAL and SOL_PEV1 of the sparse and
// iterative methods against the dense methods: the covariances of the
// specified solutions against method 31, the hat values against method 30
// (method 31 computes none), the error variances in SOL_PEV1 (method 9)
// against the standard errors in SOL.
TEST(Zav4Outputs, AgreeBetweenSparseAndDenseMethods) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  struct Run {
    std::string sol_std, residual, sol, sol_pev;
  };
  for (const std::string model : {"sire", "two_trait"}) {
    const int ntrait = model == "two_trait" ? 2 : 1;
    auto run = [&](int method) {
      // ZAV1 takes residuals for the direct methods other than 15 only.
      const bool residuals = !iterative(method) && method != 15;
      ScratchDir dir;
      prepare(dir, model, "$ANALYSE 11 " + std::to_string(method) + " 0 0",
              std::string(residuals ? "$RESIDUAL ASCII\n" : "") + "$SOL_PEV 1\n$SOL_COV 3 1 3 5\n");
      run_zav1(dir);
      const zav_test::RunResult r = zav_test::run_program("ZAV4", dir);
      EXPECT_EQ(r.exit_status, 0) << model << " " << method << "\n" << r.out;
      Run out{dir.read("SOL_STD"), residuals ? dir.read("RESIDUAL") : "", dir.read("SOL"),
              dir.exists("SOL_PEV1") ? dir.read("SOL_PEV1") : ""};
      return out;
    };
    const Run dense31 = run(31), dense30 = run(30);
    const std::vector<std::string> std31 = zav_test::lines_of(dense31.sol_std);
    ASSERT_EQ(std31.size(), 1u + 3u + 6u) << dense31.sol_std;
    EXPECT_EQ(dense30.sol_std, dense31.sol_std) << model;
    const std::size_t hat = 1 + ntrait * 3;  // record, observations, predictions, residuals
    for (int method : {1, 4, 8, 9, 10, 14, 15, 20}) {
      const std::string what = model + " method " + std::to_string(method);
      const Run r = run(method);
      const std::vector<std::string> lines = zav_test::lines_of(r.sol_std);
      ASSERT_EQ(lines.size(), std31.size()) << what;
      // The covariance lines: equal to the last digit for the direct methods;
      // the iterative ones differ in the solutions only.
      for (std::size_t i = 4; i < lines.size(); ++i) EXPECT_EQ(lines[i], std31[i]) << what;
      if (!iterative(method))
        for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(lines[i], std31[i]) << what;
      if (!r.residual.empty())
        for (int t = 0; t < ntrait; ++t) {
          const std::vector<double> h = column(r.residual, hat + t),
                                    h30 = column(dense30.residual, hat + t);
          ASSERT_EQ(h.size(), h30.size()) << what;
          EXPECT_GT(*std::max_element(h30.begin(), h30.end()), 0.0) << what;
          for (std::size_t i = 0; i < h.size(); ++i)
            EXPECT_NEAR(h[i], h30[i], 1e-12) << what << " record " << i;
        }
      EXPECT_EQ(r.sol_pev.empty(), method != 9) << what;
    }
    // SOL_PEV1 of method 9: code, solutions, the lower triangle of each
    // level's block; its diagonal is the square of the standard error in SOL.
    const Run r9 = run(9);
    std::vector<double> se;
    for (const zav::test::SolRecord& s : zav::test::read_sol(r9.sol))
      if (s.cls >= 3) se.push_back(s.second);
    std::vector<double> pev;
    for (const std::string& line : zav_test::lines_of(r9.sol_pev)) {
      std::istringstream in(line);
      std::vector<double> v{std::istream_iterator<double>(in), std::istream_iterator<double>()};
      ASSERT_EQ(v.size(), 1u + ntrait + ntrait * (ntrait + 1) / 2u) << line;
      pev.push_back(v[1 + ntrait]);
      if (ntrait == 2) pev.push_back(v[5]);
    }
    ASSERT_EQ(pev.size(), se.size()) << model;
    for (std::size_t i = 0; i < se.size(); ++i)
      expect_six_digits(se[i], std::sqrt(pev[i]), model + " SOL_PEV1");
  }
}

// COEF of method 100: upper-triangle records with the right-hand side as
// row 0; the equations are those of the reference up to the numbering, so
// the test compares what does not depend on it and the solutions.
TEST(Zav4Export, CoefHoldsTheEquations) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  for (const Model& m : models()) {
    ScratchDir dir;
    prepare(dir, m.name, "$ANALYSE 11 100 0 0");
    run_zav1(dir);
    const zav_test::RunResult r = zav_test::run_program("ZAV4", dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const ReferenceSolution ref =
        zav::test::reference_solution(m.reference, (dir / "data.txt").string(),
                                      m.pedigree_file ? (dir / "ped.txt").string() : "");
    const int n = ref.C.n;
    Dense c(n);
    std::vector<double> rhs(static_cast<std::size_t>(n), 0.0);
    std::istringstream in(dir.read("COEF"));
    std::string line;
    while (std::getline(in, line)) {
      ASSERT_EQ(line.size(), 41u) << line;
      const int i = std::stoi(line.substr(0, 8)), j = std::stoi(line.substr(8, 8));
      const double v = std::stod(line.substr(16));
      ASSERT_NE(v, 0.0);
      ASSERT_GE(j, 1);
      ASSERT_LE(j, n);
      if (i == 0) {
        rhs[static_cast<std::size_t>(j - 1)] = v;
      } else {
        ASSERT_GE(j, i);
        c.set_sym(i - 1, j - 1, v);
      }
    }
    // The restricted equations are unit rows in COEF: drop them from the
    // comparison as the reference drops them.
    std::vector<int> unit;
    for (int i = 0; i < n; ++i) {
      bool alone = c(i, i) == 1.0 && rhs[static_cast<std::size_t>(i)] == 0.0;
      for (int j = 0; j < n && alone; ++j) alone = j == i || c(i, j) == 0.0;
      if (alone) unit.push_back(i);
    }
    EXPECT_EQ(unit.size(), m.reference.restricted.size()) << m.name;
    const Dense reduced = zav::test::without(c, unit);
    std::vector<double> rb;
    for (int i = 0; i < n; ++i)
      if (!std::binary_search(unit.begin(), unit.end(), i))
        rb.push_back(rhs[static_cast<std::size_t>(i)]);
    std::vector<double> x = zav::test::dense_solve(reduced, rb);
    std::vector<double> expected;
    for (std::size_t i = 0; i < ref.sol.size(); ++i)
      if (ref.pev[i] != 0.0) expected.push_back(ref.sol[i]);
    std::sort(x.begin(), x.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(x.size(), expected.size()) << m.name;
    EXPECT_LT(zav::test::max_relative_difference(x, expected), 1e-10) << m.name;
    // Nothing was solved: the solutions in SOL are 0.
    for (const zav::test::SolRecord& s : zav::test::read_sol(dir.read("SOL"))) {
      if (s.cls != 0) {
        EXPECT_EQ(s.solution, 0.0);
      }
    }
  }
}

TEST(Zav4Failures, MissingWorkFilesTaskAndMethod) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  {
    ScratchDir dir;
    const zav_test::RunResult r = zav_test::run_program("ZAV4", dir);
    EXPECT_EQ(r.exit_status, 16);
    const std::vector<std::string> lines = zav_test::lines_of(r.out);
    const std::vector<std::string> expected{
        " File \"RCDATA_I\" not found", " File \"RCDATA_R\" not found",
        " File \"MODINF\" not found", " File \"CODE_TABLE\" not found", " Error in opening files"};
    for (const std::string& l : expected)
      EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l << "\n" << r.out;
    EXPECT_FALSE(dir.exists("SOL"));
  }
  struct Case {
    std::string analyse, message;
  };
  const Case cases[] = {
      {"$ANALYSE 12 2 0 0", "Illegal task for ZAV4V6"},
      // SPFAC holds no METIS ordering: methods 11 to 13 end in their ordering.
      {"$ANALYSE 11 11 0 0", "This option is not implemented"},
      {"$ANALYSE 11 13 0 0", "COMPUTATIONS TERMINATED"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    prepare(dir, "sire", c.analyse, c.analyse.rfind("$ANALYSE 12", 0) == 0 ? "$ZAV5\n" : "");
    run_zav1(dir);
    const zav_test::RunResult r = zav_test::run_program("ZAV4", dir);
    EXPECT_EQ(r.exit_status, 16) << c.analyse;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.analyse << "\n" << r.out;
    EXPECT_TRUE(dir.exists("RCDATA_I"));  // a failed run can be repeated
  }
}

// Methods 16 to 18 (SNLDL with the QAMD, AMF and MMD orderings) are run by
// no program: ZAV1 refuses them with the list of the legal methods, as any
// illegal method, where it used to take them and leave ZAV4 to stop with
// "Illegal method for ZAV4V6" and no run log.
TEST(Zav4Failures, Zav1RefusesTheMethodsNoProgramRuns) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  for (const int method : {16, 17, 18}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    prepare(dir, "sire", "$ANALYSE 11 " + std::to_string(method) + " 0 0");
    const zav_test::RunResult r = zav_test::run_program("ZAV1", dir, "model.dir");
    EXPECT_EQ(r.exit_status, 16) << r.out;
    EXPECT_NE(r.out.find("Legal methods for TASK  11 (BLUE & BLUP - ZAV4) are:"), std::string::npos)
        << r.out;
    for (const char* legal : {" 14: SNLDL - AMD ordering", " 15: SNLDL - METIS ordering",
                              " 20: IMKL", " 31: DENSE MME", "100: STORE MME ON FILE"})
      EXPECT_NE(r.out.find(legal), std::string::npos) << legal << "\n" << r.out;
    for (const char* gone : {" 16: ", " 17: ", " 18: "})
      EXPECT_EQ(r.out.find(gone), std::string::npos) << gone << "\n" << r.out;
    EXPECT_NE(dir.read("ZAV1.log").find("Error(s) detected in the directive file"),
              std::string::npos)
        << dir.read("ZAV1.log");
    EXPECT_FALSE(dir.exists("MODINF"));
  }
}

// The equations of specified solutions from the program's section of the
// directive file: numbers beyond the equations and a missing file are
// reported, with exit status 16, after the solutions were written.
TEST(Zav4SpecifiedSolutions, NumbersAreCheckedAndAMissingFileIsReported) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  {
    ScratchDir dir;
    prepare(dir, "sire", "$ANALYSE 11 21 0 0", "$ZAV4\n2\n999\n");
    run_zav1(dir);
    const zav_test::RunResult r = zav_test::run_program("ZAV4", dir);
    EXPECT_EQ(r.exit_status, 16);
    EXPECT_NE(r.out.find("specified solution 999 in line 2 of file \"ZAV4.dir\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(dir.read("SOL").find("0  4  7   2"), std::string::npos);
  }
  {
    ScratchDir dir;
    dir.write("se.txt", "3\n");
    prepare(dir, "sire", "$ANALYSE 11 21 0 0", "$ZAV4 se.txt\n");
    run_zav1(dir);
    std::filesystem::remove(dir / "se.txt");
    const zav_test::RunResult r = zav_test::run_program("ZAV4", dir);
    EXPECT_EQ(r.exit_status, 16);
    EXPECT_NE(r.out.find("optional input file \"se.txt\" not found"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("se.txt"));
  }
  {
    ScratchDir dir;
    prepare(dir, "sire", "$ANALYSE 11 30 0 0", "$ZAV4\n2\n5\n");
    run_zav1(dir);
    const zav_test::RunResult r = zav_test::run_program("ZAV4", dir);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(dir.exists("SOL_STD")) << r.out;
  }
}

// Method 100 solves nothing: there is no inverse for standard errors of
// specified solutions, so none are written (they were NaN correlations).
TEST(Zav4SpecifiedSolutions, ExportOfTheEquationsWritesNoStandardErrors) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  ScratchDir dir;
  prepare(dir, "sire", "$ANALYSE 11 100 0 0", "$SOL_COV 3 1 3 5\n");
  run_zav1(dir);
  dir.write("SOL_STD", "of an earlier run\n");
  const zav_test::RunResult r = zav_test::run_program("ZAV4", dir);
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_TRUE(dir.exists("COEF"));
  EXPECT_FALSE(dir.exists("SOL_STD"));
  EXPECT_NE(r.out.find("Standard errors of specified solutions are not computed"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("NaN"), std::string::npos) << r.out;
}

}  // namespace
