/*
 * Compares a sparse symmetric solver with dense solves and inverses of the same small matrices,
 * which are built dense and then converted to upper-triangular CSR. The lower-level entry is
 * driven phase by phase: one handle carries the factor from call to call, so analysis,
 * factorisation, solve and release have to come in that order. The front end does the whole job in
 * one call, filling solutions and inverse diagonals and advancing a count of listing lines. Bad
 * input comes back as an error code from the first, but ends the process with exit code 16 in the
 * second, hence the death tests.
 */
#include "solve/pardiso/pardiso.h"
#include "solve/pardiso/pardiso_solve.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "support/dense_reference.h"

namespace zav::solve {
namespace {

using test::CsrUpper;
using test::Dense;
using test::max_relative_difference;

// The values lie between 0.5 and 2.5, so no right-hand side entry is zero.
std::vector<double> ramp(int n) {
  std::vector<double> b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[i] = std::sin(0.3 * i) + 1.5;
  return b;
}

CsrUpperView view(const CsrUpper& c) {
  return {c.n, c.ia, c.ja, c.a};
}

// Constraint rows with zero diagonals on a positive-definite block.
Dense saddle_point() {
  const Dense k = test::random_spd(9, 2, 3);
  Dense m(11);
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) m(i, j) = k(i, j);
  // The two constraints cover columns 0 to 3 and 4 to 8 without overlap, so they are independent.
  // On a positive-definite block of order 9 this gives a nonsingular matrix with exactly nine
  // positive and two negative eigenvalues, the counts expected of the pivots.
  for (int j = 0; j < 4; ++j) m.set_sym(9, j, 1.0);
  for (int j = 4; j < 9; ++j) m.set_sym(10, j, 1.0);
  return m;
}

TEST(Pardiso, PhasesReportFactorInertiaAndSolution) {
  const Dense m = saddle_point();
  const CsrUpper c = test::to_csr_upper(m);
  std::array<std::int32_t, 64> iparm{};  // iparm(1) = 0: defaults
  iparm[1] = 2;                          // METIS
  PardisoHandle pt;
  // Starts at a value that is not success, so a first call that left it unset would fail the
  // check.
  std::int32_t error = 99;
  // Type -2 is real symmetric indefinite; the positive-definite type 2 would not fit the zero
  // diagonals.
  const std::int32_t n = c.n, one = 1, mtype = -2, msglvl = 0;
  std::vector<double> b = ramp(n), x(static_cast<std::size_t>(n));
  const std::vector<double> b0 = b;
  // The calls share pt and iparm: 11 analyses, 22 factorises, 33 solves and -1 releases, each
  // building on what the one before left in the handle.
  auto call = [&](std::int32_t phase) {
    PARDISO(pt, one, one, mtype, phase, n, c.a.data(), c.ia.data(), c.ja.data(), nullptr, one,
            iparm.data(), msglvl, b.data(), x.data(), error);
  };
  call(11);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(iparm[0], 1);
  EXPECT_EQ(iparm[7], 9);  // default refinement steps filled in
  EXPECT_GT(iparm[17], 0);
  call(22);
  ASSERT_EQ(error, 0);
  // A factor of order n holds at least its n diagonal entries.
  EXPECT_GE(iparm[17], n);
  EXPECT_EQ(iparm[13], 0);  // no zeroed equations
  EXPECT_EQ(iparm[21], 9);  // positive pivots
  EXPECT_EQ(iparm[22], 2);  // negative pivots: the two constraints
  call(33);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(b, b0);
  EXPECT_LT(max_relative_difference(x, test::dense_solve(m, b0)), 1e-10);
  std::vector<double> d(static_cast<std::size_t>(n));
  // Has to come before the release, after which the handle has no solver left.
  pardiso_inverse_diagonal(pt, d, error);
  ASSERT_EQ(error, 0);
  EXPECT_LT(max_relative_difference(d, test::dense_inverse_diagonal(m)), 1e-10);
  call(-1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(pt.solver(), nullptr);
  call(-1);  // releasing twice is harmless
  EXPECT_EQ(error, 0);
}

TEST(Pardiso, CallErrorsAreReturned) {
  const CsrUpper c = test::to_csr_upper(test::random_spd(5, 2, 1));
  std::array<std::int32_t, 64> iparm{};
  std::vector<double> b(5, 1.0), x(5);
  const std::int32_t n = c.n, one = 1, msglvl = 0;
  struct Case {
    std::int32_t mnum, mtype, phase, expected;
  };
  const Case cases[] = {
      {1, -2, 22, -6},                                     // factorisation before reordering
      {1, -2, 33, -6}, {1, -2, 44, -11}, {2, -2, 11, -1},  // one factor per handle
      {1, 11, 11, -1},                                     // unsymmetric matrix type
  };
  for (const Case& k : cases) {
    // A fresh handle for each case, so that phases 22 and 33 really find no earlier analysis.
    PardisoHandle pt;
    std::int32_t error = 0;
    PARDISO(pt, one, k.mnum, k.mtype, k.phase, n, c.a.data(), c.ia.data(), c.ja.data(), nullptr,
            one, iparm.data(), msglvl, b.data(), x.data(), error);
    EXPECT_EQ(error, k.expected) << "phase " << k.phase;
  }
  // One call for reordering, factorisation and solve.
  PardisoHandle pt;
  std::int32_t error = 0;
  // The two digits are the first and last step to run, so 13 goes from analysis through solve
  // where 11 stops after analysis.
  const std::int32_t mtype = 2, phase = 13;
  PARDISO(pt, one, one, mtype, phase, n, c.a.data(), c.ia.data(), c.ja.data(), nullptr, one,
          iparm.data(), msglvl, b.data(), x.data(), error);
  EXPECT_EQ(error, 0);
}

class FrontEndMethod : public ::testing::TestWithParam<std::int32_t> {};
INSTANTIATE_TEST_SUITE_P(Pardiso, FrontEndMethod, ::testing::Values(20, 21, 22));

TEST_P(FrontEndMethod, SolutionsAndInverseDiagonalMatchDense) {
  const Dense m = test::random_spd(250, 3, 42);
  const CsrUpper c = test::to_csr_upper(m);
  const std::vector<double> rhs = ramp(250);
  // Filled with 5.0 so that results added to the old contents, or never written, would show up as
  // differences.
  std::vector<double> sol(250, 5.0), pev(250, 5.0);
  std::int32_t lines = 7;
  const PardisoOutcome out =
      pardiso_solve(view(c), rhs, sol, pev, {.method = GetParam(), .print_level = 0}, lines);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(lines, 7);
  EXPECT_GT(out.factor_nonzeros, 0);
  EXPECT_LT(max_relative_difference(sol, test::dense_solve(m, rhs)), 1e-10);
  EXPECT_LT(max_relative_difference(pev, test::dense_inverse_diagonal(m)), 1e-10);
}

TEST(PardisoFrontEnd, RedundantEquationGetsZeroSolutionAndPev) {
  // Mean plus two levels of one effect, two records each: a 3 x 3 matrix of
  // rank 2 with a consistent right-hand side.
  Dense m(3);
  m(0, 0) = 4;
  m.set_sym(0, 1, 2);
  m.set_sym(0, 2, 2);
  m(1, 1) = 2;
  m(2, 2) = 2;
  const CsrUpper c = test::to_csr_upper(m);
  // Row 0 is the sum of rows 1 and 2, and 10 = 4 + 6 keeps the system consistent. Dropping
  // equation 0 gives solutions 2 and 3, and 2 * 2 + 2 * 3 = 10 still holds; dropping equation 2
  // gives 3 and -1, and 2 * 3 = 6 holds.
  const std::vector<double> rhs{10.0, 4.0, 6.0};
  std::vector<double> sol(3), pev(3);
  std::int32_t lines = 0;
  const PardisoOutcome out = pardiso_solve(view(c), rhs, sol, pev, {.method = 20}, lines);
  ASSERT_EQ(out.zeroed_equations, 1);
  int zero = -1;
  for (int i = 0; i < 3; ++i)
    if (sol[i] == 0.0 && pev[i] == 0.0) zero = i;
  ASSERT_GE(zero, 0);
  // Whichever equation was zeroed, the other two solve the equations.
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(m(i, 0) * sol[0] + m(i, 1) * sol[1] + m(i, 2) * sol[2], rhs[i], 1e-12);
  const Dense reduced = test::without(m, {zero});
  const std::vector<double> d = test::dense_inverse_diagonal(reduced);
  // r counts the equations that were kept: with equation 1 zeroed, pev[0] is compared with d[0]
  // and pev[2] with d[1].
  for (int i = 0, r = 0; i < 3; ++i) {
    if (i == zero) continue;
    EXPECT_NEAR(pev[i], d[r++], 1e-12);
  }
}

TEST(PardisoFrontEnd, NoRightHandSideStillGivesTheInverseDiagonal) {
  const Dense m = test::random_spd(12, 2, 9);
  const CsrUpper c = test::to_csr_upper(m);
  std::vector<double> pev(12);
  std::int32_t lines = 0;
  // Empty right-hand side and solution ask for the inverse diagonal alone.
  pardiso_solve(view(c), {}, {}, pev, {.method = 21}, lines);
  EXPECT_LT(max_relative_difference(pev, test::dense_inverse_diagonal(m)), 1e-10);
}

TEST(PardisoFrontEnd, ProgressLinesAtPrintLevelOne) {
  const CsrUpper c = test::to_csr_upper(test::random_spd(20, 2, 4));
  const std::vector<double> rhs = ramp(20);
  std::vector<double> sol(20), pev(20);
  // The count is carried on from the caller's value: 3 becomes 4 here, and stays 3 at print level
  // 0.
  std::int32_t lines = 3;
  ::testing::internal::CaptureStdout();
  pardiso_solve(view(c), rhs, sol, pev, {.method = 21, .print_level = 1, .threads = 2}, lines);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(lines, 4);
  const char* expected[] = {
      " No. of processors:            2\n", " Reordering completed ... \n",
      " Number of nonzeros in factors = ",  " Number of factorization MFLOPS = ",
      " Factorization completed ... \n",    " Solve completed ... \n"};
  std::size_t at = 0;
  for (const char* line : expected) {
    const std::size_t p = out.find(line, at);
    ASSERT_NE(p, std::string::npos) << line << "\nin:\n" << out;
    // Each search starts where the last match was found, so the lines must appear in this order.
    at = p;
  }
  ::testing::internal::CaptureStdout();
  lines = 3;
  pardiso_solve(view(c), rhs, sol, pev, {.method = 21, .print_level = 0}, lines);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(lines, 3);
}

// The listing goes to standard output; the death tests read it on stderr.
void solve_to_stderr(const CsrUpper& c, std::int32_t print_level) {
  // Runs in the death test's child process, so the parent's standard output is not redirected.
  dup2(STDERR_FILENO, STDOUT_FILENO);
  std::vector<double> rhs(static_cast<std::size_t>(c.n), 1.0), sol(rhs.size()), pev(rhs.size());
  std::int32_t lines = 0;
  pardiso_solve(view(c), rhs, sol, pev, {.method = 20, .print_level = print_level}, lines);
}

TEST(PardisoFrontEndDeathTest, FailuresEndTheRunWithExitCode16) {
  // This style starts the test program afresh for the child, because a plain fork would copy only
  // the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the BLAS runs threads
  CsrUpper bad_pattern = test::to_csr_upper(test::random_spd(4, 2, 2));
  // Column numbers count from 1, so 0 is out of range.
  bad_pattern.ja[1] = 0;  // a column number outside the matrix
  EXPECT_EXIT(solve_to_stderr(bad_pattern, 1), ::testing::ExitedWithCode(16),
              "Reordering completed \\.\\.\\. \n The following ERROR was detected:           -1\n");
  CsrUpper bad_value = test::to_csr_upper(test::random_spd(4, 2, 2));
  // The pattern is still valid here, so the failure comes from the values and has another code. At
  // print level 0 the error line is printed all the same, and the closing $ requires that nothing
  // follows it.
  bad_value.a[0] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EXIT(solve_to_stderr(bad_value, 0), ::testing::ExitedWithCode(16),
              " The following ERROR was detected:           -4\n$");
}

}  // namespace
}  // namespace zav::solve
