/*
 * Checks the table of solution methods and the call that picks a solver by method number. The
 * table tests look up numbers with find_method and compare form, labels, output options and the
 * printed heading. The solving tests put one small non-singular system into a Solve object, which
 * holds it both as a sparse upper triangle and as a full array, so that any direct method finds
 * the form it needs. Their results are compared with an independent dense solution, or, for method
 * 100, with the size of the file written.
 */
#include "solve/front_end.h"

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

TEST(MethodTable, LegalNumbersAndTheirFronts) {
  // The range runs past both ends and through the gaps, such as 16 to 19 and 32 to 99, where the
  // lookup must give a null pointer; the loop moves on before using it.
  for (std::int32_t m = -1; m <= 101; ++m) {
    const bool legal =
        (m >= 1 && m <= 15) || (m >= 20 && m <= 22) || m == 30 || m == 31 || m == 100;
    const SolutionMethod* method = find_method(m);
    ASSERT_EQ(method != nullptr, legal) << m;
    if (!legal) continue;
    EXPECT_EQ(method->form == MmeForm::dense, m == 30 || m == 31) << m;
    EXPECT_TRUE(method->available) << m;
    EXPECT_EQ(method->labels.size(), m == 100 ? 4u : 1u);
  }
  EXPECT_EQ(find_method(22)->labels.front(), " (PARDISO -  Parallel reordering by METIS)");
  EXPECT_EQ(find_method(9)->front_end, FrontEnd::spfac);
  EXPECT_EQ(find_method(15)->front_end, FrontEnd::snldl);
}

// SOL without standard errors after the iterative methods, with them after
// the others; the per-effect files of solutions with prediction error
// variances after method 9 only.
TEST(MethodTable, SolutionOutputByMethod) {
  struct Case {
    std::int32_t method, option;
    bool pev_files;
  } cases[] = {{1, 1, false},  {4, 1, false},  {7, 1, false},  {8, 4, false},  {9, 4, true},
               {10, 4, false}, {15, 4, false}, {21, 4, false}, {31, 4, false}, {100, 4, false}};
  for (const Case& c : cases) {
    const SolutionOutput out = solution_output(c.method);
    EXPECT_EQ(out.sol_option, c.option) << c.method;
    EXPECT_EQ(out.sol_pev_files, c.pev_files) << c.method;
  }
}

TEST(MethodTable, HeadingShowsTheNumberAndLabels) {
  RunContext run("ZAV4V6  ");
  run.line_count = 3;
  ::testing::internal::CaptureStdout();
  print_method_heading(run, *find_method(100));
  const std::vector<std::string> lines =
      zav_test::lines_of(::testing::internal::GetCapturedStdout());
  // Seven lines are printed, three for the heading and one for each of the four labels, so the
  // count goes from 3 to 10.
  EXPECT_EQ(run.line_count, 10);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], std::string(29, ' ') + "IN CORE DIRECT/ITERATIVE SOLVER");
  EXPECT_EQ(lines[2], std::string(7, ' ') +
                          "Method used ........................................ " + "        100");
  EXPECT_EQ(lines[3], std::string(8, ' ') + " (Write upper triangular MME to file COEF in)       ");
  EXPECT_EQ(lines[6], std::string(8, ' ') + " (RHS is written as row 0                   )       ");
}

// A small mixed-model system: two fixed levels and a covariable over
// twelve records, and five random levels whose inverse covariance is a
// sparse positive-definite matrix.
Dense small_system() {
  Dense m(8);
  const Dense k = test::random_spd(5, 1, 17);
  for (int r = 0; r < 12; ++r) {
    double w[8] = {0};
    w[r % 2] = 1.0;
    // The covariable runs from -2.0 to 3.5 and varies within both fixed levels, so the three fixed
    // columns are independent. With no mean in the model no equation is redundant, and every
    // method must reach the same unique solution.
    w[2] = 0.5 * r - 2.0;
    // As 7 and 5 have no common factor, the records pass through all five random levels: 0, 2, 4,
    // 1, 3 and again.
    w[3 + (r * 7) % 5] = 1.0;
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) m(i, j) += w[i] * w[j];
  }
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) m(3 + i, 3 + j) += k(i, j);
  return m;
}

struct Solve {
  test::CsrUpper csr;
  Array2<double> zhz_f, dsol;
  Array1<double> rhs{8}, sol{8}, pev{8};
  FrontEndState state;
  RunContext context{"ZAV4V6  "};
  RunContext& run_context() { return context; }
  explicit Solve(const Dense& m) : csr(test::to_csr_upper(m)), zhz_f(8, 8) {
    for (int i = 0; i < 8; ++i) {
      rhs(i + 1) = 1.0 + 0.5 * i - 0.1 * i * i;
      for (int j = 0; j < 8; ++j) zhz_f(i + 1, j + 1) = m(i, j);
    }
  }
  // Passes the addresses of this object's arrays, so results land in its sol and pev and the
  // object must outlive the call.
  FrontEndEquations eq() {
    return {{csr.n, csr.ia, csr.ja, csr.a}, &zhz_f, &dsol, &rhs, &sol, &pev};
  }
};

TEST(FrontEnd, DirectMethodsGiveTheSameSolutionsAndVariances) {
  const Dense m = small_system();
  Solve reference(m);
  const std::vector<double> x = test::dense_solve(m, reference.rhs.vec());
  const std::vector<double> d = test::dense_inverse_diagonal(m);
  for (const std::int32_t method : {20, 21, 22, 30, 31}) {
    // A new object for each method, so that none starts from a matrix or solution another has
    // changed.
    Solve r(m);
    std::int32_t status = 0;
    solve_by_method(r.run_context(), *find_method(method), r.eq(), {.nfix = 3}, r.state, 2, status);
    EXPECT_EQ(status, 0) << method;
    EXPECT_LT(test::max_relative_difference(r.sol.vec(), x), 1e-12) << method;
    EXPECT_LT(test::max_relative_difference(r.pev.vec(), d), 1e-12) << method;
  }
}

TEST(FrontEndDeathTest, ExportWritesCoefAndLaterMethodsAreNotAvailable) {
  zav_test::ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          Solve r(small_system());
                          std::int32_t status = 0;
                          solve_by_method(r.run_context(), *find_method(100), r.eq(), {}, r.state,
                                          0, status);
                        }),
              ::testing::ExitedWithCode(zav_test::kReturned), "");
  const test::CsrUpper c = test::to_csr_upper(small_system());
  // One line for each of the 8 right-hand sides, written as row 0, and one for each stored element
  // of the upper triangle. The matrix is built anew here because the child's copy is out of reach,
  // which relies on small_system giving the same pattern each time.
  EXPECT_EQ(zav_test::lines_of(dir.read("COEF")).size(), 8u + c.ja.size());
}

}  // namespace
}  // namespace zav::solve
