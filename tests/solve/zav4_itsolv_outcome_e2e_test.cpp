// End-to-end runs of ZAV1 then ZAV4 under the iterative methods 1 to 7 on
// the examples (examples/animal_model, examples/two_traits), as they stand
// or with their data, their prior or their relationship inverse changed: a
// method that cannot start, indefinite equations, an iterate no better than
// the start, a method that breaks down on ill-conditioned equations or in a
// diverging QTL iteration, the relative residual of the iterate that the
// listing prints beside DIGIT1 and DIGIT2, and the condition estimate and
// error bound that warn of inaccurate solutions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "solve/zav4_reference.h"
#include "test_util.h"

namespace {

using zav_test::ScratchDir;
using Edit = std::function<void(const ScratchDir&)>;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAV4"});
}

bool has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

void replace(const ScratchDir& dir, const std::string& file, const std::string& from,
             const std::string& to) {
  zav_test::replace_in_file(dir, file, from, to);
}

// The files of `folder` (under tests/data) in dir, the directive file
// `file` with its $ANALYSE line `analyse` made task 11 under `method`,
// `edit` applied to the files before ZAV1 and `spoil` to the work files
// after it; the result of ZAV4.
zav_test::RunResult run_model(const ScratchDir& dir, const std::string& folder,
                              const std::string& file, const std::string& analyse, int method,
                              const Edit& edit = {}, const Edit& spoil = {}) {
  for (const auto& e : std::filesystem::directory_iterator(zav_test::data_file(folder)))
    std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
  replace(dir, file, analyse, "$ANALYSE 11 " + std::to_string(method) + " 0 0");
  if (edit) edit(dir);
  const zav_test::RunResult z1 = zav_test::run_program("ZAV1", dir, file);
  EXPECT_EQ(z1.exit_status, 0) << z1.out;
  if (spoil) spoil(dir);
  return zav_test::run_program("ZAV4", dir);
}

// The example animal model.
zav_test::RunResult run_example(const ScratchDir& dir, int method, const Edit& edit = {},
                                const Edit& spoil = {}) {
  return run_model(dir, "../../examples/animal_model", "animal_model.dir", "$ANALYSE 11 21 0 0",
                   method, edit, spoil);
}

Edit residual_variance(const std::string& value) {
  return [value](const ScratchDir& d) { replace(d, "animal_model.dir", "2 1 1 28.0", value); };
}

// The age (the covariable, last column of data.txt) 0 in every record.
void age_zero(const ScratchDir& d) {
  std::istringstream in(d.read("data.txt"));
  std::string text;
  for (std::string animal, herd, weight, age; in >> animal >> herd >> weight >> age;)
    text += animal + " " + herd + " " + weight + " 0\n";
  d.write("data.txt", text);
}

// The off-diagonal elements of AINV1 (4-byte row, 4-byte column, 8-byte
// value, in file order) times `factor`: all of them (k < 0) or the k-th.
Edit off_diagonal_times(int k, double factor) {
  return [k, factor](const ScratchDir& d) {
    std::string b = d.read("AINV1");
    int count = 0;
    for (std::size_t at = 0; at + 16 <= b.size(); at += 16) {
      std::int32_t row = 0, col = 0;
      double v = 0;
      std::memcpy(&row, b.data() + at, 4);
      std::memcpy(&col, b.data() + at + 4, 4);
      if (row == col) continue;
      if (k < 0 || count == k) {
        std::memcpy(&v, b.data() + at + 8, 8);
        v *= factor;
        std::memcpy(b.data() + at + 8, &v, 8);
      }
      ++count;
    }
    d.write("AINV1", b);
  };
}

struct Refused {
  const char* what;
  std::vector<int> methods;
  Edit edit, spoil;
  std::vector<const char*> messages;  // in the listing and in the run log
};

// Each run ends through the common stop path: exit 16, the message in the
// listing and the run log with its closing line, no SOL, and the recoded
// data left as after any failure.
// An animal variance of 1e30: its inverse, 1e-30, is no rounding and is
// kept, so the animals without records keep their diagonal and SOR solves
// the equations (the inverse used to be zeroed, and the run refused them as
// an equation without information).
TEST(Zav4IterativeOutcome, AHugeVarianceKeepsItsInverse) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  ScratchDir dir;
  const zav_test::RunResult r = run_example(
      dir, 3,
      [](const ScratchDir& d) { replace(d, "animal_model.dir", "1 1 1 12.0", "1 1 1 1e30"); }, {});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_TRUE(dir.exists("SOL"));
}

TEST(Zav4IterativeOutcome, RunsWithoutASolutionEndWithTheirCause) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  const std::vector<Refused> cases = {
      // Every record couples herd, animal and age: no red-black ordering.
      {"no red-black ordering",
       {6, 7},
       {},
       {},
       {"ERROR - the mixed-model equations have no red-black ordering, so methods 6 and 7 (RSCG, "
        "RSSI) cannot solve them"}},
      // A covariable that is 0 in every record has a zero row; the direct
      // methods take it for a dependency.
      {"age 0 in every record",
       {1, 2, 3, 4, 5},
       age_zero,
       {},
       {"cannot solve the equations: the diagonal element of equation 1 is 0.00000000",
        "equation 1 is covariable age of trait weight, which gets no information"}},
      // Indefinite equations with a positive diagonal (47 negative
      // eigenvalues): JCG finds a negative pivot of its tridiagonal matrix,
      // where it used to solve them.
      {"every off-diagonal element of AINV1 times 1.5",
       {1},
       {},
       off_diagonal_times(-1, 1.5),
       {"ERROR - the coefficient matrix is not positive semi-definite",
        "ITSOLV JCG met a negative curvature in iteration 2"}},
      // Indefinite equations with a positive diagonal: the methods that do not
      // see a negative curvature diverge.
      {"one element of AINV1 tripled",
       {3},
       {},
       off_diagonal_times(280, 3),
       {"ERROR - ITSOLV SOR (method 3) did not converge in 525 iterations, and its iterate is no "
        "better than its start",
        "relative residual (unit diagonal) ||b - Cx||/||b|| 0.374444776E+152, 1.00000000 at the "
        "start"}},
      {"every off-diagonal element of AINV1 tripled",
       {2},
       {},
       off_diagonal_times(-1, 3),
       {"ERROR - ITSOLV JSI (method 2) did not converge in 55000 iterations, and its iterate is no "
        "better than its start",
        "relative residual (unit diagonal) ||b - Cx||/||b|| 4885652.06, 1.00000000 at the start"}},
      {"every off-diagonal element of AINV1 tripled",
       {5},
       {},
       off_diagonal_times(-1, 3),
       {"ERROR - ITSOLV SSORSI (method 5) did not converge in 100 iterations, and its iterate is "
        "no better than its start",
        "relative residual (unit diagonal) ||b - Cx||/||b|| 0.393999958E+156, 1.00000000 at the "
        "start"}},
      // Positive definite but ill-conditioned (variance ratio 1e-4 and 4e-4):
      // JCG's eigenvalue estimate reaches 1, its stopping test cannot be met
      // and its recurrences run into underflow. With 0.003 it used to claim
      // a negative curvature.
      {"residual variance 0.0012",
       {1},
       residual_variance("2 1 1 0.0012"),
       {},
       {"ERROR - ITSOLV JCG (method 1) broke down on ill-conditioned equations after 685 "
        "iterations: relative residual (unit diagonal) ||b - Cx||/||b|| NaN",
        "its estimate of the largest eigenvalue of the Jacobi matrix reached 1",
        "the direct methods 8 to 10, 14, 15, 20 to 22, 30 and 31 solve them"}},
      {"residual variance 0.003",
       {1},
       residual_variance("2 1 1 0.003"),
       {},
       {"ERROR - ITSOLV JCG (method 1) broke down on ill-conditioned equations after 665 "
        "iterations"}},
  };
  for (const Refused& c : cases)
    for (const int method : c.methods) {
      SCOPED_TRACE(std::string(c.what) + ", method " + std::to_string(method));
      ScratchDir dir;
      const zav_test::RunResult r = run_example(dir, method, c.edit, c.spoil);
      EXPECT_EQ(r.exit_status, 16) << r.out;
      const std::string log = dir.read("ZAV4V6.log");
      for (const char* m : c.messages) {
        EXPECT_TRUE(has(r.out, m)) << m << "\n" << r.out;
        EXPECT_TRUE(has(log, m)) << m << "\n" << log;
      }
      EXPECT_TRUE(has(log, "Program terminates with exit code 16")) << log;
      EXPECT_FALSE(has(r.out, "the run goes on with the iterate")) << r.out;
      EXPECT_FALSE(dir.exists("SOL"));
      EXPECT_TRUE(dir.exists("RCDATA_I"));
    }
}

// The number after `label` on the listing.
double listed(const std::string& out, const std::string& label) {
  const std::size_t at = out.find(label);
  if (at == std::string::npos) return NAN;
  return std::stod(out.substr(at + label.size()));
}

// The relative residual of the equations scaled to a unit diagonal stands
// beside DIGIT1 and DIGIT2 (the package's own estimate, from the residual
// of the equations as they are).
TEST(Zav4IterativeOutcome, TheListingGivesTheRelativeResidualOfTheSolutions) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  for (const int method : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    const zav_test::RunResult r = run_example(dir, method);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const double residual = listed(r.out, "RESIDUAL (UNIT DIAGONAL) ||b - Cx||/||b|| :");
    ASSERT_TRUE(std::isfinite(residual)) << r.out;
    EXPECT_GT(residual, 0.0);
    EXPECT_LT(residual, 1e-5) << r.out;
    EXPECT_TRUE(dir.exists("SOL"));
  }
}

// A method that runs out of iterations with an iterate far better than its
// start writes it, under a warning in the listing and the run log that
// states its residual: JCG on the example with the residual variance 0.005,
// whose eigenvalue estimate reaches 1, ends at the limit with solutions
// that the dense method confirms.
TEST(Zav4IterativeOutcome, AnIterateThatDidNotConvergeIsWrittenWithItsResidual) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  std::vector<zav::test::SolRecord> dense;
  for (const int method : {31, 1}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    const zav_test::RunResult r = run_example(dir, method, residual_variance("2 1 1 0.005"));
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::vector<zav::test::SolRecord> sol = zav::test::read_sol(dir.read("SOL"));
    if (method == 31) {
      dense = sol;
      continue;
    }
    const std::string log = dir.read("ZAV4V6.log");
    for (const char* m : {"ITSOLV did not converge: the run goes on with the iterate it reached",
                          "its relative residual (unit diagonal) ||b - Cx||/||b|| 0.111827604E-10, "
                          "1.00000000 at the start"}) {
      EXPECT_TRUE(has(r.out, m)) << m << "\n" << r.out;
      EXPECT_TRUE(has(log, m)) << m << "\n" << log;
    }
    // No legend of error codes that do not apply.
    EXPECT_FALSE(has(log, "error < 500")) << log;
    ASSERT_EQ(sol.size(), dense.size());
    for (std::size_t k = 0; k < sol.size(); ++k)
      EXPECT_NEAR(sol[k].solution, dense[k].solution, 1e-5 * std::fabs(dense[k].solution) + 1e-4)
          << "record " << k;
  }
}

// The two-trait example with every off-diagonal element of its
// relationship inverse tripled (437 negative eigenvalues): JCG ends the run
// as the other methods do, where it used to solve the indefinite equations.
TEST(Zav4IterativeOutcome, JcgRefusesTheIndefiniteTwoTraitEquations) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  ScratchDir dir;
  const zav_test::RunResult r = run_model(dir, "../../examples/two_traits", "two_traits_reml.dir",
                                          "$ANALYSE 1 1 0 0", 1, {}, off_diagonal_times(-1, 3));
  EXPECT_EQ(r.exit_status, 16) << r.out;
  const std::string log = dir.read("ZAV4V6.log");
  for (const char* m : {"ERROR - the coefficient matrix is not positive semi-definite",
                        "ITSOLV JCG met a negative curvature in iteration"}) {
    EXPECT_TRUE(has(r.out, m)) << m << "\n" << r.out;
    EXPECT_TRUE(has(log, m)) << m << "\n" << log;
  }
  EXPECT_FALSE(dir.exists("SOL"));
}

// The condition estimate and the error bound stand beside the residual. On
// the example with the residual variance 1.2e-5 (animal variance ratio 1e6)
// every method ends with a small residual and solutions far from those of
// the dense method: the warning names the bound and the direct methods,
// and SOL is written. On the positive definite models of the tests under
// JCG, JSI and SOR it is absent. (The symmetric SOR methods stop on the
// example 8.8e-4 and 1.1e-3 from the dense solutions, where the bound is
// 2.6e-3 and 1.4e-3: they warn there.)
TEST(Zav4IterativeOutcome, ABoundAboveOneThousandthWarnsOfInaccurateSolutions) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  const std::string warning = "the solutions may be inaccurate, their error bound is";
  const std::string direct =
      "the direct methods 8 to 10, 14, 15, 20 to 22, 30 and 31 solve the "
      "equations to rounding";
  for (const int method : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE("residual variance 1.2e-5, method " + std::to_string(method));
    ScratchDir dir;
    const zav_test::RunResult r = run_example(dir, method, residual_variance("2 1 1 1.2e-5"));
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::string log = dir.read("ZAV4V6.log");
    for (const std::string& m : {warning, direct}) {
      EXPECT_TRUE(has(r.out, m)) << m << "\n" << r.out;
      EXPECT_TRUE(has(log, m)) << m << "\n" << log;
    }
    EXPECT_GT(listed(r.out, "CONDITION ESTIMATE :"), 1e8) << r.out;
    EXPECT_GT(listed(r.out, "ERROR BOUND ||x - x*||/||x|| :"), 1e-3) << r.out;
    EXPECT_TRUE(dir.exists("SOL"));
  }
  struct Model {
    std::string folder, file, analyse;
  };
  const Model models[] = {{"../../examples/animal_model", "animal_model.dir", "$ANALYSE 11 21 0 0"},
                          {"zav4/sire", "model.dir", "$ANALYSE 11 21 0 0"},
                          {"zav4/animal_inbred", "model.dir", "$ANALYSE 11 21 0 0"},
                          {"zav4/two_trait", "model.dir", "$ANALYSE 11 21 0 0"}};
  for (const Model& m : models)
    for (const int method : {1, 2, 3, 4, 5}) {
      if (m.file == "animal_model.dir" && method >= 4) continue;
      SCOPED_TRACE(m.folder + ", method " + std::to_string(method));
      ScratchDir dir;
      const zav_test::RunResult r = run_model(dir, m.folder, m.file, m.analyse, method);
      ASSERT_EQ(r.exit_status, 0) << r.out;
      EXPECT_LT(listed(r.out, "ERROR BOUND ||x - x*||/||x|| :"), 1e-3) << r.out;
      EXPECT_FALSE(has(r.out, warning)) << r.out;
    }
}

// A QTL iteration that diverges (the QTL variance 0.01) ends under JCG and
// SSORCG with the QTL iteration named, as under the direct methods, not
// with the equations called ill-conditioned and the direct methods
// recommended.
TEST(Zav4IterativeOutcome, ADivergingQtlIterationIsNamed) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  for (const int method : {1, 4}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    const zav_test::RunResult r =
        run_model(dir, "zav4/qtl", "model.dir", "$ANALYSE 11 30 0 0", method,
                  [](const ScratchDir& d) { replace(d, "model.dir", "3 1 1 1.2", "3 1 1 0.01"); });
    EXPECT_EQ(r.exit_status, 16) << r.out;
    const std::string log = dir.read("ZAV4V6.log");
    for (const char* m : {"ERROR - the QTL iteration diverged: ITSOLV",
                          "the right-hand side grows with the QTL solutions, under every method"}) {
      EXPECT_TRUE(has(r.out, m)) << m << "\n" << r.out;
      EXPECT_TRUE(has(log, m)) << m << "\n" << log;
    }
    EXPECT_FALSE(has(log, "broke down on ill-conditioned equations")) << log;
    EXPECT_FALSE(has(log, "30 and 31 solve them")) << log;
    EXPECT_FALSE(dir.exists("SOL"));
  }
}

}  // namespace
