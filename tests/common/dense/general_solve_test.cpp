/*
 * Checks the inverse and linear solve routines for general square matrices in single and double
 * precision. Random matrices go through the function form and the in-place or output-argument
 * form, which must agree exactly, and the results are multiplied back against the input. Fixed
 * cases then cover row interchange, order zero and the errors that end the run.
 */
#include "common/dense/general_solve.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "common/dense/dense_test_support.h"

namespace {

using namespace zav::dense;
using dense_ref::max_diff;
using zav::Array2;

Array2<double> random_general(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Array2<double> a(n, n);
  // The n/2 added to the diagonal keeps these matrices well away from singular: at n = 8 it lies
  // in [3, 5), the other entries in [-1, 1).
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a(i, j) = u(gen) + (i == j ? 0.5 * n : 0.0);
  return a;
}

template <class T>
void check_random(double tol) {
  constexpr bool s = std::is_same_v<T, float>;
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(testing::Message() << "order " << n);
    const Array2<double> ad = random_general(n, 7u * static_cast<unsigned>(n));
    const Array2<T> a = dense_ref::convert<T>(ad);
    const Array2<double> id = dense_ref::identity(n);
    // The in-place routine overwrites its argument, so it gets a copy; a is still needed for the
    // products below.
    Array2<T> inplace = a;
    Array2<T> inv;
    if constexpr (s) {
      inv = MAT_INV_SF(a);
      MAT_INV_S(inplace);
    } else {
      inv = MAT_INV_DF(a);
      MAT_INV_D(inplace);
    }
    EXPECT_LT(max_diff(dense_ref::product(a, inv), id), tol);
    EXPECT_EQ(max_diff(inv, inplace), 0.0);

    std::vector<T> b(static_cast<std::size_t>(n));
    // With b = 1..n, row i of A x must give back i.
    for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = T(i + 1);
    std::vector<T> x(b.size()), y;
    if constexpr (s) {
      MAT_SOLVE_S(a, b, x);
      y = MAT_SOLVE_SF(a, b).vec();
    } else {
      MAT_SOLVE_D(a, b, x);
      y = MAT_SOLVE_DF(a, b).vec();
    }
    EXPECT_EQ(x, y);
    for (int i = 1; i <= n; ++i) {
      double ax = 0.0;
      for (int k = 1; k <= n; ++k)
        ax += double(a(i, k)) * double(x[static_cast<std::size_t>(k - 1)]);
      EXPECT_NEAR(ax, double(i), tol * n);
    }
  }
}

TEST(GeneralSolve, InverseAndSolveOnRandomMatricesDouble) {
  check_random<double>(1e-13);
}
TEST(GeneralSolve, InverseAndSolveOnRandomMatricesSingle) {
  check_random<float>(1e-5);
}

TEST(GeneralSolve, RowInterchangeLeadingBlockAndEmpty) {
  // Zero diagonal: solved thanks to partial pivoting; the inverse of this
  // permutation block is itself.
  Array2<double> p(3, 5, 42.0);  // two extra columns that MAT_INV_DF must not read
  const double v[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 2}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) p(i, j) = v[i - 1][j - 1];
  const Array2<double> inv = MAT_INV_DF(p);
  ASSERT_EQ(inv.cols(), 3);
  // Values are held by columns; the 2 on the diagonal becomes 0.5.
  EXPECT_EQ(inv.vec(), (std::vector<double>{0, 1, 0, 1, 0, 0, 0, 0, 0.5}));
  EXPECT_EQ(p(1, 4), 42.0);

  Array2<double> empty(0, 0);
  EXPECT_EQ(MAT_INV_DF(empty).size(), 0);
  EXPECT_EQ(MAT_SOLVE_DF(empty, std::vector<double>{}).size(), 0);
}

// A failing driver is reported and ends the run with exit status 16.
TEST(GeneralSolveDeathTest, SingularOrNonSquareEndsTheRunWithStatus16) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_EXIT matches only the child's standard error, so standard output is sent there before
  // the routine runs.
  const auto to_stderr = [] { dup2(STDERR_FILENO, STDOUT_FILENO); };
  Array2<double> singular(3, 3, 0.0);
  singular(1, 1) = 1;
  singular(1, 2) = 2;
  singular(2, 1) = 2;
  singular(2, 2) = 4;
  singular(3, 3) = 1;
  // Row 2 is twice row 1, so elimination leaves a zero second pivot. In the pattern, + repeats the
  // blank before it and allows any padding.
  EXPECT_EXIT((to_stderr(), MAT_INV_DF(singular)), testing::ExitedWithCode(16),
              "Program terminated in LAPACK_90 subroutine LA_GESV\n Error indicator, INFO = +2");
  Array2<float> tall(3, 2, 1.0f);
  EXPECT_EXIT((to_stderr(), MAT_INV_S(tall)), testing::ExitedWithCode(16), "INFO = +-1");
  // This matrix is singular too, but the right-hand side of 2 for order 3 must be reported first,
  // as -2.
  Array2<double> sq(3, 3, 1.0);
  EXPECT_EXIT((to_stderr(), MAT_SOLVE_DF(sq, std::vector<double>{1, 2})),
              testing::ExitedWithCode(16), "INFO = +-2");
}

}  // namespace
