/*
 * Checks the symmetric eigenvalue decomposition and the bending that raises eigenvalues too small
 * beside the largest. Inputs are diagonal matrices, or rotated ones with chosen eigenvalues, so
 * the expected spectrum is known beforehand; LAPACK supplies the eigenvalues of the results and of
 * a random matrix. Bending is also judged by its flag and by the text it writes, which is captured
 * from standard output.
 */
#include "common/dense/sym_eigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

#include "common/dense/dense_test_support.h"

namespace {

using namespace zav::dense;
using dense_ref::max_diff;
using zav::Array1;
using zav::Array2;

using dense_ref::CaptureStdout;

Array2<double> diag(std::initializer_list<double> v) {
  Array2<double> a(static_cast<std::int64_t>(v.size()), static_cast<std::int64_t>(v.size()), 0.0);
  int i = 1;
  for (double x : v) a(i, i) = x, ++i;
  return a;
}

// Q D Q^T with a fixed orthogonal Q (a product of two plane rotations).
Array2<double> rotated(std::initializer_list<double> eig) {
  const Array2<double> d = diag(eig);
  Array2<double> q = dense_ref::identity(3), r = dense_ref::identity(3);
  q(1, 1) = q(2, 2) = std::cos(0.3);
  // The inner assignment sets the sine below the diagonal and its negative goes above, which makes
  // q a plane rotation and so keeps the eigenvalues unchanged.
  q(1, 2) = -(q(2, 1) = std::sin(0.3));
  r(2, 2) = r(3, 3) = std::cos(1.1);
  r(2, 3) = -(r(3, 2) = std::sin(1.1));
  const Array2<double> qr = dense_ref::product(q, r);
  return dense_ref::product(dense_ref::product(qr, d), dense_ref::transpose(qr));
}

TEST(SymEigen, DiagonalSortedAndUpperTriangleDecomposed) {
  Array2<float> a(3, 3, 0.0f);
  a(1, 1) = 3;
  a(2, 2) = 1;
  a(3, 3) = 2;
  a(3, 1) = 50;  // the lower triangle is not read
  std::vector<float> w(3);
  Array2<float> v(3, 3);
  SYM_EIGEN(a, w, v);
  EXPECT_EQ(w, (std::vector<float>{1, 2, 3}));
  // Eigenvectors are the columns of v, in the ascending order of w. Value 1 stood at position 2,
  // so column 1 is the second unit vector. The sign of an eigenvector is arbitrary, hence fabs.
  EXPECT_EQ(std::fabs(v(2, 1)), 1.0f);
  EXPECT_EQ(std::fabs(v(3, 2)), 1.0f);
  EXPECT_EQ(std::fabs(v(1, 3)), 1.0f);
  EXPECT_EQ(a(3, 1), 50.0f);

  // A random symmetric matrix: LAPACK's values, and A v = w v.
  const Array2<double> r = dense_ref::random_pd(5, 3u);
  Array2<float> rf = dense_ref::convert<float>(r);
  std::vector<float> w5(5);
  Array2<float> v5(5, 5);
  SYM_EIGEN(rf, w5, v5);
  // The reference is computed from the matrix already rounded to float, so that rounding does not
  // count as an error of SYM_EIGEN.
  const std::vector<double> ref = dense_ref::lapack_eigenvalues(dense_ref::convert<double>(rf));
  for (int k = 1; k <= 5; ++k) {
    EXPECT_NEAR(w5[static_cast<std::size_t>(k - 1)], ref[static_cast<std::size_t>(k - 1)],
                1e-5 * ref[4]);
    for (int i = 1; i <= 5; ++i) {
      double av = 0.0;
      // Reads rf after the call, so this also relies on the decomposition leaving its input
      // intact.
      for (int j = 1; j <= 5; ++j) av += rf(i, j) * v5(j, k);
      EXPECT_NEAR(av, w5[static_cast<std::size_t>(k - 1)] * v5(i, k), 1e-4);
    }
  }
}

struct BendCase {
  const char* name;
  Array2<double> a;
  double r;
  int flag;
  std::vector<double> eigenvalues;  // of the result; empty: unchanged bit for bit
  std::vector<int> zero_rows;
};

TEST(SymBend, RaisesSmallEigenvaluesOrLeavesTheMatrixAlone) {
  // Bending starts when an eigenvalue is below r, but the floor is r times the largest. For
  // diag(4, 0.001, 1) the floor is 0.01 * 4 = 0.04, so 0.001 is raised to it. For diag(0.005, 0.4,
  // 0.3) it is 0.004, so nothing moves although the flag is -1.
  const std::vector<BendCase> cases = {
      {"well conditioned", rotated({0.5, 1, 2}), 0.01, 0, {}, {}},
      // Both 0.005 and 0.05 are raised to 0.01 * 10.
      {"two raised", rotated({0.005, 0.05, 10}), 0.01, -1, {0.1, 0.1, 10}, {}},
      {"diagonal", diag({4, 0.001, 1}), 0.01, -1, {0.04, 1, 4}, {}},
      // Bent (0.005 < r) although no ratio to the largest is below r.
      {"bent unchanged", diag({0.005, 0.4, 0.3}), 0.01, -1, {0.005, 0.3, 0.4}, {}},
      {"zero row set aside", diag({2, 0, 3}), 0.01, 0, {}, {}},
      {"zero row, block bent", diag({4, 0, 0.001}), 0.01, -1, {0, 0.04, 4}, {2}},
      {"zeros only", diag({0, 0, 0}), 0.01, 0, {}, {}},
      {"empty", Array2<double>(0, 0), 0.01, 0, {}, {}},
  };
  for (const BendCase& c : cases) {
    SCOPED_TRACE(c.name);
    Array2<double> a = c.a;
    // Starts at a value that is never expected, so the call must set the flag even when it leaves
    // the matrix alone.
    std::int32_t flag = 7;
    CaptureStdout out;
    SYM_BEND(a, "bent here", c.r, &flag);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(out.text(), c.flag == -1 ? " bent here\n" : "");
    // Without expected eigenvalues the matrix must come back bit for bit, so a decomposition and
    // reassembly with rounding would fail here.
    if (c.eigenvalues.empty()) {
      EXPECT_EQ(a.vec(), c.a.vec());
      continue;
    }
    const std::vector<double> ev = dense_ref::lapack_eigenvalues(a);
    for (std::size_t k = 0; k < ev.size(); ++k) EXPECT_NEAR(ev[k], c.eigenvalues[k], 1e-12) << k;
    EXPECT_LT(max_diff(a, dense_ref::transpose(a)), 1e-14);
    for (int i : c.zero_rows)
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(a(i, j) + a(j, i), 0.0);
  }
}

TEST(SymBend, WithoutTextNothingIsWrittenAndWithoutFlagItStillBends) {
  Array2<double> a = diag({4, 0.001, 1});
  CaptureStdout out;
  SYM_BEND(a, std::nullopt, 0.01);
  EXPECT_EQ(out.text(), "");
  EXPECT_NEAR(a(2, 2), 0.04, 1e-15);
}

}  // namespace
