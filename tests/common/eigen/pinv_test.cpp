// PINV on small covariance matrices with values worked out by hand, and on
// random matrices against products and LAPACK. Orders are at least 3, so that
// the row-wise packed order of PINV cannot be confused with the column-wise one.
#include "common/eigen/pinv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/dense/dense_test_support.h"
#include "test_util.h"

namespace {

using namespace zav::dense;
using dense_ref::max_diff;
using zav::Array2;

struct Pinv {
  Array2<double> result;  // A on return, as a full symmetric matrix
  std::vector<double> w, v, b;
  double det = 0, lmin = 0;
  std::int32_t rank = -1, info = 0;
};

Pinv pinv(const Array2<double>& a, std::int32_t info, double bound, double tol,
          std::vector<double> b = {}) {
  const auto n = static_cast<std::int32_t>(a.rows());
  std::vector<double> ap = dense_ref::to_row_packed(a);
  Pinv p;
  p.w.assign(static_cast<std::size_t>(n), 0.0);
  p.v.assign(static_cast<std::size_t>(n) * n, 0.0);
  p.b = std::move(b);
  p.info = info;
  PINV(ap, n, p.b, p.det, bound, tol, p.w, p.v, p.lmin, p.rank, p.info);
  p.result = dense_ref::from_row_packed(ap, n);
  return p;
}

using dense_ref::diag3;
using dense_ref::mat3;

// D C D for the scale factors d.
Array2<double> scaled(const Array2<double>& c, const std::vector<double>& d) {
  Array2<double> a = c;
  for (int j = 1; j <= a.cols(); ++j)
    for (int i = 1; i <= a.rows(); ++i)
      a(i, j) = c(i, j) * d[static_cast<std::size_t>(i - 1)] * d[static_cast<std::size_t>(j - 1)];
  return a;
}
// Eigenvalues of D^-1 A D^-1.
std::vector<double> correlation_eigenvalues(const Array2<double>& a, const std::vector<double>& d) {
  std::vector<double> inv;
  for (double x : d) inv.push_back(1.0 / x);
  return dense_ref::lapack_eigenvalues(scaled(a, inv));
}

// Rank-1 covariance v v^T, v = (1, 2, 3): its correlation form is all ones.
const Array2<double> kRankOne = mat3({1, 2, 3, 2, 4, 6, 3, 6, 9});
// Unit diagonal with a correlation of 1.2 between traits 1 and 2 (eigenvalues
// -0.2, 1, 2.2), on the scale of variances 4, 9 and 0.25.
const std::vector<double> kScale{2, 3, 0.5};
const Array2<double> kPastOne = scaled(mat3({1, 1.2, 0, 1.2, 1, 0, 0, 0, 1}), kScale);

struct HandCase {
  const char* name;
  Array2<double> a;
  std::int32_t op;
  double bound, tol;
  Array2<double> want;
  std::int32_t status, rank;
  double lmin, det;
};

TEST(Pinv, HandWorkedInversesAndRefusals) {
  const std::vector<HandCase> cases = {
      {"diagonal", diag3(4, 9, 25), 0, 1e-12, 1e-6, diag3(0.25, 1.0 / 9, 0.04), 0, 3, 1, 900},
      // The inverse of 1e16 is kept: the zeroing of tiny elements is judged
      // on the correlation scale, where this one is 1.
      {"large units", diag3(1, 1e16, 4), 0, 1e-12, 1e-6, diag3(1, 1e-16, 0.25), 0, 3, 1, 4e16},
      // C = J (all ones): C+ = J/9, so a+(i,j) = 1/(9 i j).
      {"rank one", kRankOne, 0, 1e-12, 1e-6,
       mat3({1.0 / 9, 1.0 / 18, 1.0 / 27, 1.0 / 18, 1.0 / 36, 1.0 / 54, 1.0 / 27, 1.0 / 54,
             1.0 / 81}),
       0, 1, 0, 0},
      // C = diag(1, -1, 1): the negative eigenvalue is left out of the inverse.
      {"negative variance", diag3(1, -2, 3), 0, 1e-12, 1e-6, diag3(1, 0, 1.0 / 3), 0, 2, -1, -6},
      // Eigenvalues -1, 1, 3: G = (1/3) u u^T + w w^T, u = (1,1,0)/sqrt2, w = e3.
      {"indefinite", mat3({1, 2, 0, 2, 1, 0, 0, 0, 1}), 0, 1e-12, 1e-6,
       mat3({1.0 / 6, 1.0 / 6, 0, 1.0 / 6, 1.0 / 6, 0, 0, 0, 1}), 0, 2, -1, -3},
      // Bending refused (lambda(1) = -0.2 <= -bound): status 0, A as it was.
      {"past one, tight bound", kPastOne, 3, 1e-12, 1e-6, kPastOne, 0, 2, -0.2, 9 * (-0.2 * 2.2)},
      {"negative variance, bending", diag3(1, -2, 3), 3, 1e-12, 1e-6, diag3(1, -2, 3), 0, 2, -1,
       -6},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Pinv p = pinv(c.a, c.op, c.bound, c.tol);
    EXPECT_EQ(p.info, c.status);
    EXPECT_EQ(p.rank, c.rank);
    EXPECT_NEAR(p.lmin, c.lmin, 1e-12);
    EXPECT_NEAR(p.det, c.det, 1e-9 * std::fabs(c.det) + 1e-12);
    EXPECT_LT(max_diff(p.result, c.want), 1e-12);
    for (int i = 1; i <= 3; ++i)
      EXPECT_NEAR(p.result(i, i), c.want(i, i), 1e-12 * std::fabs(c.want(i, i))) << i;
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 3; ++i)
        if (c.want(i, j) == 0.0) {
          EXPECT_EQ(p.result(i, j), 0.0) << i << "," << j;
        }
  }
}

TEST(Pinv, BendingMovesTheSmallestEigenvalueToTheToleranceAndKeepsTheMean) {
  const double tol = 1e-6;
  {
    // Loose bound: bent. f = (1.1 tol - 1) / (-0.2 - 1).
    const Pinv p = pinv(kPastOne, 3, 1.0, tol);
    const double f = (1.1 * tol - 1.0) / (-1.2);
    const std::vector<double> want{1.1 * tol, 1.0, 1.0 + 1.2 * f};
    EXPECT_EQ(p.info, 1);
    EXPECT_EQ(p.rank, 2);
    EXPECT_NEAR(p.lmin, -0.2, 1e-14);
    const std::vector<double> got = correlation_eigenvalues(p.result, kScale);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(p.w[k], want[k], 1e-14) << k;
      EXPECT_NEAR(got[k], want[k], 1e-13) << k;
    }
    EXPECT_NEAR(p.w[0] + p.w[1] + p.w[2], 3.0, 1e-14);
    EXPECT_NEAR(p.det, 9 * want[0] * want[1] * want[2], 1e-12);
  }
  {
    // Rank one: bent, but more than one eigenvalue was below tol, so status 0.
    const Pinv p = pinv(kRankOne, 3, 1e-12, tol);
    EXPECT_EQ(p.info, 0);
    EXPECT_EQ(p.rank, 1);
    const std::vector<double> got = correlation_eigenvalues(p.result, {1, 2, 3});
    EXPECT_NEAR(got[0], 1.1 * tol, 1e-12);
    EXPECT_NEAR(got[1], 1.1 * tol, 1e-12);
    EXPECT_NEAR(got[0] + got[1] + got[2], 3.0, 1e-12);
    EXPECT_NEAR(p.det / (36 * 1.1 * tol * 1.1 * tol * 3), 1.0, 1e-5);
  }
}

TEST(Pinv, RandomPositiveDefiniteMatrices) {
  for (int n = 3; n <= 8; ++n) {
    SCOPED_TRACE(testing::Message() << "order " << n);
    const Array2<double> a = dense_ref::random_pd(n, 300u + static_cast<unsigned>(n));
    const double det = dense_ref::lapack_det(a);
    const Array2<double> id = dense_ref::identity(n);

    Pinv p = pinv(a, 0, 1e-12, 1e-6);
    EXPECT_EQ(p.info, 0);
    EXPECT_EQ(p.rank, n);
    EXPECT_NEAR(p.det / det, 1.0, 1e-12);
    EXPECT_LT(max_diff(dense_ref::product(a, p.result), id), 1e-12);

    // Bending a positive definite matrix gives it back.
    p = pinv(a, 3, 1e-12, 1e-6);
    EXPECT_EQ(p.info, 1);
    EXPECT_NEAR(p.det / det, 1.0, 1e-12);
    EXPECT_LT(max_diff(p.result, a), 1e-12 * n);

    // Inverse and solve: b := A^-1 b.
    std::vector<double> b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = i - 1.5;
    p = pinv(a, 1, 1e-12, 1e-6, b);
    EXPECT_EQ(p.info, 0);
    for (int i = 1; i <= n; ++i) {
      double ab = 0.0;
      for (int k = 1; k <= n; ++k) ab += a(i, k) * p.b[static_cast<std::size_t>(k - 1)];
      EXPECT_NEAR(ab, b[static_cast<std::size_t>(i - 1)], 1e-12);
    }

    // 8000 + 2: the two smallest eigenvalues of C fixed at 1.1 tol.
    const double tol = 1e-3;
    std::vector<double> d;
    for (int i = 1; i <= n; ++i) d.push_back(std::sqrt(a(i, i)));
    const std::vector<double> before = correlation_eigenvalues(a, d);
    p = pinv(a, 8002, 1e-12, tol);
    EXPECT_EQ(p.info, 8);
    EXPECT_EQ(p.lmin, 1.1 * tol);
    const std::vector<double> after = correlation_eigenvalues(p.result, d);
    EXPECT_NEAR(after[0], 1.1 * tol, 1e-12);
    EXPECT_NEAR(after[1], 1.1 * tol, 1e-12);
    for (int k = 2; k < n; ++k)
      EXPECT_NEAR(after[static_cast<std::size_t>(k)], before[static_cast<std::size_t>(k)], 1e-12);
    EXPECT_EQ(p.w[0], 1.1 * tol);
    EXPECT_EQ(p.w[1], 1.1 * tol);
  }
}

TEST(Pinv, ReducedRankFitKeepsTheVariancesAndListsTheDecomposition) {
  dense_ref::CaptureStdout out;
  const Pinv p = pinv(kPastOne, 9, 0.01, 1e-6);
  const std::string text = out.text();
  EXPECT_EQ(p.info, 9);
  // -0.2 becomes the bound 0.01; all are rescaled to sum 3.
  const double f = 3.0 / 3.21;
  EXPECT_NEAR(p.w[0], 0.01 * f, 1e-14);
  EXPECT_NEAR(p.w[1], 1.0 * f, 1e-14);
  EXPECT_NEAR(p.w[2], 2.2 * f, 1e-14);
  EXPECT_EQ(p.lmin, p.w[0]);
  EXPECT_NEAR(p.det, 9 * p.w[0] * p.w[1] * p.w[2], 1e-12);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(p.result(i, i), kPastOne(i, i), 1e-14);
  EXPECT_GT(correlation_eigenvalues(p.result, kScale)[0], 0.0);
  // List-directed records: a leading blank, then each 8-byte real in 25
  // columns after a separating blank; first the eigenvalue before bending.
  const std::vector<std::string> lines = zav_test::lines_of(text);
  ASSERT_EQ(lines.size(), 4u) << text;
  EXPECT_EQ(lines[0], " eigenvalues and -vectors");
  const double lambda[3] = {-0.2, 1.0, 2.2};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(lines[i].size(), 1u + 25 + 3 * 26) << lines[i];
    EXPECT_NEAR(std::stod(lines[i].substr(1, 25)), lambda[i - 1], 1e-14) << lines[i];
  }
}

TEST(Pinv, OrderZero) {
  Pinv p = pinv(Array2<double>(0, 0), 0, 1e-12, 1e-6);
  EXPECT_EQ(p.lmin, std::numeric_limits<double>::max());
  EXPECT_EQ(p.rank, 0);
  EXPECT_EQ(p.det, 1.0);
  EXPECT_EQ(p.info, 0);
  p = pinv(Array2<double>(0, 0), 8, 1e-12, 1e-6);
  EXPECT_EQ(p.lmin, 1.1e-6);
  EXPECT_EQ(p.info, 8);
}

TEST(PinvDeathTest, IllegalOperationEndsTheRunWithStatus16) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (std::int32_t op : {2, 4}) {
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          pinv(diag3(1, 2, 3), op, 1e-12, 1e-6);
        },
        testing::ExitedWithCode(16),
        "Subroutine PINV called with illegal argument for INFO : +" + std::to_string(op) +
            "\n\n Legal arguments are : 0 for invers\n.*\n\n Computation aborted");
  }
}

}  // namespace
