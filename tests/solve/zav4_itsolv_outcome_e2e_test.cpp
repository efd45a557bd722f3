// End-to-end runs of ZAV1 then ZAV4 under the iterative methods 1 to 7 on
// the example (examples/animal_model), as it stands or with its data, its
// prior or its relationship inverse changed: a method that cannot start,
// an iterate no better than the start, a method that breaks down on
// ill-conditioned equations, and the relative residual of the iterate that
// the listing prints beside DIGIT1 and DIGIT2.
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

// The example in dir under `method`, `edit` applied to its files before ZAV1
// and `spoil` to the work files after it; the result of ZAV4.
zav_test::RunResult run_example(const ScratchDir& dir, int method, const Edit& edit = {},
                                const Edit& spoil = {}) {
  for (const auto& e :
       std::filesystem::directory_iterator(zav_test::data_file("../../examples/animal_model")))
    std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
  replace(dir, "animal_model.dir", "$ANALYSE 11 21 0 0",
          "$ANALYSE 11 " + std::to_string(method) + " 0 0");
  if (edit) edit(dir);
  const zav_test::RunResult z1 = zav_test::run_program("ZAV1", dir, "animal_model.dir");
  EXPECT_EQ(z1.exit_status, 0) << z1.out;
  if (spoil) spoil(dir);
  return zav_test::run_program("ZAV4", dir);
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
      // An animal variance of 1e30 leaves the animals without records nothing.
      {"animal variance 1e30",
       {3},
       [](const ScratchDir& d) { replace(d, "animal_model.dir", "1 1 1 12.0", "1 1 1 1e30"); },
       {},
       {"ERROR - ITSOLV SOR (method 3) cannot solve the equations: the diagonal element of "
        "equation 8 is 0.00000000",
        "equation 8 is level 1 of random factor 1 (animal), which gets no information"}},
      // Indefinite equations with a positive diagonal: the methods that do not
      // see a negative curvature diverge.
      {"one element of AINV1 tripled",
       {3},
       {},
       off_diagonal_times(280, 3),
       {"ERROR - ITSOLV SOR (method 3) did not converge in 525 iterations, and its iterate is no "
        "better than its start",
        "relative residual ||b - Cx||/||b|| 0.139639208E+151, 1.00000000 at the start"}},
      {"every off-diagonal element of AINV1 tripled",
       {2},
       {},
       off_diagonal_times(-1, 3),
       {"ERROR - ITSOLV JSI (method 2) did not converge in 55000 iterations, and its iterate is no "
        "better than its start",
        "relative residual ||b - Cx||/||b|| 643675.912, 1.00000000 at the start"}},
      {"every off-diagonal element of AINV1 tripled",
       {5},
       {},
       off_diagonal_times(-1, 3),
       {"ERROR - ITSOLV SSORSI (method 5) did not converge in 100 iterations, and its iterate is "
        "no better than its start",
        "relative residual ||b - Cx||/||b|| 0.459651304E+153, 1.00000000 at the start"}},
      // Positive definite but ill-conditioned (variance ratio 1e-4 and 4e-4):
      // JCG's eigenvalue estimate reaches 1, its stopping test cannot be met
      // and its recurrences run into underflow. With 0.003 it used to claim
      // a negative curvature.
      {"residual variance 0.0012",
       {1},
       residual_variance("2 1 1 0.0012"),
       {},
       {"ERROR - ITSOLV JCG (method 1) broke down on ill-conditioned equations after 685 "
        "iterations: relative residual ||b - Cx||/||b|| NaN",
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

// The relative residual stands beside DIGIT1 and DIGIT2. DIGIT2, the
// package's own estimate from the same residual, is its negative decimal
// logarithm.
TEST(Zav4IterativeOutcome, TheListingGivesTheRelativeResidualOfTheSolutions) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  for (const int method : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    const zav_test::RunResult r = run_example(dir, method);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const double residual = listed(r.out, "RESIDUAL ||b - Cx||/||b|| :");
    const double digit2 = listed(r.out, "DIGIT2 :");
    ASSERT_TRUE(std::isfinite(residual)) << r.out;
    EXPECT_GT(residual, 0.0);
    EXPECT_NEAR(-std::log10(residual), digit2, 1e-6) << r.out;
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
                          "its relative residual ||b - Cx||/||b|| 0.850905836E-11, 1.00000000 at "
                          "the start"}) {
      EXPECT_TRUE(has(r.out, m)) << m << "\n" << r.out;
      EXPECT_TRUE(has(log, m)) << m << "\n" << log;
    }
    ASSERT_EQ(sol.size(), dense.size());
    for (std::size_t k = 0; k < sol.size(); ++k)
      EXPECT_NEAR(sol[k].solution, dense[k].solution, 1e-5 * std::fabs(dense[k].solution) + 1e-4)
          << "record " << k;
  }
}

}  // namespace
