/*
 * Checks ZAV4_SOLV with methods 30 and 31 against solutions, inverse diagonals and log
 * determinants that the dense reference computes independently. A case builds a Dense matrix and a
 * right-hand side, copies them into a Fixture, solves, and reads the solutions, variances and
 * state back from it. The solve overwrites the fixture's matrix, so expected values come from the
 * originals and a further solve takes a new Fixture. Dense counts equations from 0 and the Array
 * types from 1: index 2 in the reference is equation 3 in the results. Cases that end the run go
 * through a child process, whose messages are read from a scratch directory.
 */
#include "solve/dense_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "support/dense_reference.h"
#include "test_util.h"

namespace zav::solve {
namespace {

using test::Dense;
using test::max_relative_difference;

// A small mixed-model matrix: mean and two herd levels (the mean is the sum
// of the herds, so the fixed block has rank 2) with four records each on
// three sires whose equations carry a variance ratio of 2.
struct SireModel {
  Dense m{6};
  // The herd totals 13 + 18 and the sire totals 9 + 12 + 10 both give the mean's 31, so the
  // right-hand side is consistent and dropping a redundant equation loses nothing.
  std::vector<double> rhs{31.0, 13.0, 18.0, 9.0, 12.0, 10.0};
  SireModel() {
    const int herd[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    const int sire[8] = {3, 4, 5, 3, 4, 5, 3, 5};
    for (int r = 0; r < 8; ++r) {
      const int eqs[3] = {0, herd[r], sire[r]};
      for (int a : eqs)
        for (int b : eqs) m(a, b) += 1.0;
    }
    // Raises the sire diagonals from 3, 2, 3 to 5, 4, 5. Without it the sire equations would also
    // add up to the mean's, a second dependency outside the fixed block.
    for (int s = 3; s < 6; ++s) m(s, s) += 2.0;
  }
};

Array2<double> to_array(const Dense& d) {
  Array2<double> a(d.n, d.n);
  for (int i = 0; i < d.n; ++i)
    for (int j = 0; j < d.n; ++j) a(i + 1, j + 1) = d(i, j);
  return a;
}

std::vector<double> as_vector(const Array1<double>& a) {
  return a.vec();
}

double log_det(const Dense& m) {
  return zav::test::log_abs_det(m);
}

// Owns all that one solve reads and writes. The solutions and variances start at -7.0, so an
// element the solve fails to set shows up in the comparisons, also where 0 is expected.
struct Fixture {
  RunContext run{"ZAV4V6  "};
  Array2<double> zhz_f, work;
  Array1<double> rhs, sol, pev;
  DenseSolveState state;
  Fixture(const Dense& m, const std::vector<double>& b)
      : zhz_f(to_array(m)), rhs(m.n), sol(m.n, -7.0), pev(m.n, -7.0) {
    for (int i = 0; i < m.n; ++i) rhs(i + 1) = b[i];
  }
  DenseEquations eq() { return {zhz_f, rhs, sol, pev, work}; }
  // The default code 2 keeps timings and the log determinant out of the listing; tests that look
  // for those lines pass 0.
  void solve(const DenseSolveInput& in, std::int32_t code = 2) {
    std::int32_t status = 0;
    ZAV4_SOLV(run, eq(), in, state, code, status);
    EXPECT_EQ(status, 0);
  }
};

std::vector<double> reference_rhs(int n) {
  std::vector<double> b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[i] = std::cos(0.7 * i) + 0.25 * i;
  return b;
}

TEST(DenseSolve, BothMethodsMatchAnIndependentSolveOfANonSingularSystem) {
  const Dense m = test::random_spd(14, 3, 5);
  const std::vector<double> b = reference_rhs(14);
  const std::vector<double> x = test::dense_solve(m, b);
  const std::vector<double> d = test::dense_inverse_diagonal(m);
  for (const std::int32_t method : {30, 31}) {
    // A number of specified solutions above 0 makes method 30 keep the inverse in the matrix; the
    // solutions and variances must not depend on it.
    for (const std::int32_t nspec : {0, 3}) {
      Fixture f(m, b);
      f.solve({.method = method, .nfix = 4, .n_specified = nspec});
      EXPECT_LT(max_relative_difference(as_vector(f.sol), x), 1e-12) << method;
      EXPECT_LT(max_relative_difference(as_vector(f.pev), d), 1e-12) << method << " " << nspec;
      EXPECT_EQ(f.state.dependencies, 0);
    }
  }
  Fixture f(m, b);
  f.solve({.method = 30, .nfix = 4});
  EXPECT_NEAR(f.state.log_det, log_det(m), 1e-12 * std::fabs(log_det(m)));
}

TEST(DenseSolve, SemidefiniteMethodSolvesAnIndefiniteSystem) {
  Dense m = test::random_spd(9, 2, 11);
  // Turns the last equation into x(1) + x(2) = b[8], about 2.776. Its zero diagonal rules out a
  // Cholesky factorisation, so only method 31 is tried.
  m.set_sym(8, 0, 1.0);
  m.set_sym(8, 1, 1.0);
  for (int j = 2; j < 8; ++j) m.set_sym(8, j, 0.0);
  m(8, 8) = 0.0;  // a constraint row: the matrix is indefinite
  const std::vector<double> b = reference_rhs(9);
  Fixture f(m, b);
  f.solve({.method = 31});
  EXPECT_LT(max_relative_difference(as_vector(f.sol), test::dense_solve(m, b)), 1e-12);
  EXPECT_LT(max_relative_difference(as_vector(f.pev), test::dense_inverse_diagonal(m)), 1e-12);
}

TEST(DenseSolve, RedundantFixedLevelIsRestrictedByTheDependencySearch) {
  const SireModel s;
  // The system without the last herd equation, the one the search drops.
  const Dense reduced = test::without(s.m, {2});
  // Drops the same equation from the right-hand side, leaving 31, 13, 9, 12, 10.
  std::vector<double> rb = s.rhs;
  rb.erase(rb.begin() + 2);
  const std::vector<double> x = test::dense_solve(reduced, rb);
  const std::vector<double> d = test::dense_inverse_diagonal(reduced);

  Fixture f(s.m, s.rhs);
  ::testing::internal::CaptureStdout();
  f.solve({.method = 30, .nfix = 3}, 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.state.dependencies, 1);
  // Eliminating the mean leaves herd 1 and herd 2 with diagonals 4 - 16/8 = 2 and -2 between them;
  // eliminating herd 1 then leaves 2 - 4/2 = 0 for herd 2, which is equation 3.
  EXPECT_EQ(f.state.l_dep(3), 1);
  EXPECT_EQ(f.sol(3), 0.0);
  EXPECT_EQ(f.pev(3), 0.0);
  // The counter r runs through the reduced system and stands still at the dropped equation, so
  // equation 4 is compared with x[2].
  for (int i = 1, r = 0; i <= 6; ++i) {
    if (i == 3) continue;
    EXPECT_NEAR(f.sol(i), x[r], 1e-12) << i;
    EXPECT_NEAR(f.pev(i), d[r], 1e-12) << i;
    ++r;
  }
  EXPECT_NEAR(f.state.log_det, log_det(reduced), 1e-12);
  EXPECT_NE(out.find("No of restriction assumed ....................          0\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Extra restriction due to linear dependencies .          1\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("log(Determinate of the coefficient matrix) ..  "), std::string::npos);

  // A second call of the run reuses the flags and finds the same equation.
  Fixture g(s.m, s.rhs);
  // Hands the dependency flags on as a later call of the same run would have them; f.state must
  // not be read after the move.
  g.state = std::move(f.state);
  g.solve({.method = 30, .nfix = 3});
  EXPECT_EQ(g.state.dependencies, 1);
  EXPECT_EQ(g.pev(3), 0.0);
}

TEST(DenseSolve, SpecifiedSolutionsKeepTheInverseInTheLowerTriangle) {
  const SireModel s;
  const Dense reduced = test::without(s.m, {2});
  // Restricted by the caller: herd 2 as a unit row with right-hand side 0.
  Dense m = s.m;
  std::vector<double> b = s.rhs;
  for (int j = 0; j < 6; ++j) m.set_sym(2, j, 0.0);
  m(2, 2) = 1.0;
  b[2] = 0.0;
  const std::vector<std::int32_t> restricted{3};
  // The whole inverse, from solving for the six unit vectors at once; element (i, j) counted from
  // 1 stands at (j - 1) * 6 + i - 1.
  const std::vector<double> ri = [&] {
    std::vector<double> e(36, 0.0);
    for (int i = 0; i < 6; ++i) e[i * 6 + i] = 1.0;
    return test::dense_solve(m, e);
  }();

  Fixture without_spec(m, b);
  without_spec.solve({.method = 30, .nfix = 3, .restricted = restricted});
  // An equation the caller has already restricted is not counted again as a dependency, and its
  // variance is set to 0.
  EXPECT_EQ(without_spec.state.dependencies, 0);
  EXPECT_EQ(without_spec.pev(3), 0.0);

  Fixture f(m, b);
  f.solve({.method = 30, .nfix = 3, .restricted = restricted, .n_specified = 2});
  EXPECT_EQ(f.pev(3), 1.0);  // the unit row's own inverse element
  // Only the lower triangle is compared, as that is where the inverse is kept.
  for (int j = 1; j <= 6; ++j)
    for (int i = j; i <= 6; ++i) EXPECT_NEAR(f.zhz_f(i, j), ri[(j - 1) * 6 + (i - 1)], 1e-12);
  for (int i = 1; i <= 6; ++i) {
    if (i != 3) {
      EXPECT_NEAR(f.pev(i), without_spec.pev(i), 1e-12);
    }
    EXPECT_NEAR(f.sol(i), without_spec.sol(i), 1e-12);
  }
  // The unit row multiplies the determinant by 1, so the log determinant equals that of the system
  // without it.
  EXPECT_NEAR(f.state.log_det, log_det(reduced), 1e-12);
}

TEST(DenseSolve, TimingsAndLogDeterminantOnlyWithCodeZero) {
  const Dense m = test::random_spd(12, 2, 8);
  const std::vector<double> b = reference_rhs(12);
  // The field counted is the rise expected in the run's line count, which need not equal the
  // number of texts: method 30 with code 2 still prints the restriction line but counts none.
  struct Case {
    std::int32_t method, code;
    bool linear;
    std::vector<std::string> lines;
    std::int32_t counted;
  };
  const Case cases[] = {
      {30,
       0,
       true,
       {"No of restriction assumed", "Factorization ....", "Solving ....", "Inverting the factor",
        "Diagonal elements in inverse coefficient matrix", "log(Determinate"},
       6},
      {30, 0, false, {"Factorization", "Diagonal elements"}, 4},
      {30, 2, true, {"No of restriction assumed"}, 0},
      {31, 0, true, {"Factorization ....", "Solving ....", "Inverse coefficient matrix ...."}, 3},
      {31, 1, true, {}, 0},
  };
  for (const Case& c : cases) {
    Fixture f(m, b);
    // Starting from 10 rather than 0 shows that the solve adds to the count: the first case must
    // end at 16.
    f.run.line_count = 10;
    ::testing::internal::CaptureStdout();
    f.solve({.method = c.method, .nfix = 2, .linear_model = c.linear}, c.code);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.run.line_count, 10 + c.counted) << c.method << " " << c.code;
    for (const std::string& l : c.lines)
      EXPECT_NE(out.find(l), std::string::npos) << l << "\n" << out;
    // The log determinant needs both a linear model and code 0.
    if (!c.linear || c.code != 0) {
      EXPECT_EQ(out.find("log(Determinate"), std::string::npos);
    }
    if (c.code != 0) {
      EXPECT_EQ(out.find("Factorization"), std::string::npos);
    }
  }
}

TEST(DenseSolve, PrintLevelTwoListsTheFirstAndLastSolutions) {
  // Order 6 gives a heading and 6 lines. Order 13 gives two headings with 10 lines each, 22 in
  // all, and the second list starts at 13 - 9 = 4, so equations 4 to 10 appear twice.
  for (const int n : {6, 13}) {
    const Dense m = test::random_spd(n, 2, 3);
    Fixture f(m, reference_rhs(n));
    ::testing::internal::CaptureStdout();
    f.solve({.method = 31, .print_level = 2});
    const std::vector<std::string> lines =
        zav_test::lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], " first max. 10 solutions");
    const int first = std::min(n, 10);
    for (int i = 1; i <= first; ++i) EXPECT_EQ(lines[i].rfind(" I,sol(i),rhs(i):", 0), 0u);
    if (n >= 11) {
      EXPECT_EQ(lines[first + 1], " last max. 10 solutions");
      ASSERT_EQ(lines[first + 2].rfind(" I,sol(i): ", 0), 0u);
      // The prefix matched above is 11 characters long, so the equation number is read from there.
      EXPECT_EQ(std::stoi(lines[first + 2].substr(11)), n - 9) << lines[first + 2];
      EXPECT_EQ(lines.size(), 22u);
    } else {
      EXPECT_EQ(lines.size(), static_cast<std::size_t>(first + 1));
    }
  }
}

std::string death_listing(const zav_test::ScratchDir& dir) {
  return dir.read("screen");
}

TEST(DenseSolveDeathTest, ZeroPivotOfTheSemidefiniteFactorisationEndsTheRun) {
  zav_test::ScratchDir dir;
  Dense m = test::random_spd(4, 1, 2);
  // A row and column of zeros stay zero whatever pivots are chosen, so the factorisation must meet
  // an exactly zero pivot.
  for (int j = 0; j < 4; ++j) m.set_sym(1, j, 0.0);  // an empty equation
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          Fixture f(m, reference_rhs(4));
                          f.solve({.method = 31});
                        }),
              ::testing::ExitedWithCode(16), "");
  const std::string out = death_listing(dir);
  EXPECT_NE(out.find("ERROR i LAPACK routine sytrf, return code= "), std::string::npos) << out;
  // The screen and the log word the message differently, so each is matched with its own text.
  const std::string log = dir.read("ZAV4V6.log");
  EXPECT_NE(log.find("ERROR in LAPACK routine sytrf"), std::string::npos) << log;
  EXPECT_NE(log.find("Program terminates with exit code 16"), std::string::npos);
}

TEST(DenseSolveDeathTest, DependencyAmongRandomEquationsFailsTheCholeskyFactorisation) {
  zav_test::ScratchDir dir;
  SireModel s;
  // The sire equations now add up to the mean's. Dropping one of the three fixed equations does
  // not remove that dependency, and the Cholesky factorisation fails on the sires.
  for (int i = 3; i < 6; ++i) s.m(i, i) -= 2.0;  // no variance ratio: singular
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          Fixture f(s.m, s.rhs);
                          f.solve({.method = 30, .nfix = 3});
                        }),
              ::testing::ExitedWithCode(16), "");
  EXPECT_NE(death_listing(dir).find("ERROR in LAPACK routine potrf, return code="),
            std::string::npos);
  EXPECT_NE(dir.read("ZAV4V6.log").find("ERROR in LAPACK routine potrf"), std::string::npos);
}

}  // namespace
}  // namespace zav::solve
