/*
 * Checks an eigenvalue solver for packed symmetric matrices, with two small numeric helpers. The
 * local rsp() packs a full matrix, supplies the work arrays and returns the results by value, so
 * most cases compare its output with hand-made answers or a LAPACK reference. The dimension errors
 * call RSP directly, since the wrapper passes consistent sizes.
 */
#include "common/eigen/rsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/dense/dense_test_support.h"

namespace {

using namespace zav::dense;
using zav::Array2;

struct Decomposition {
  std::vector<double> w;
  Array2<double> z;
  // Starts at -1 so that a test for 0 passes only if the solver has written the status.
  std::int32_t ierr = -1;
};

Decomposition rsp(const Array2<double>& a, std::int32_t matz = 1) {
  const auto n = static_cast<std::int32_t>(a.rows());
  std::vector<double> ap = dense_ref::to_row_packed(a);
  Decomposition d;
  d.w.assign(static_cast<std::size_t>(n), 0.0);
  d.z.assign(n, n, 0.0);
  std::vector<double> fv1(static_cast<std::size_t>(n)), fv2(static_cast<std::size_t>(n));
  RSP(n, n, static_cast<std::int32_t>(ap.size()), ap, d.w, matz, d.z, fv1, fv2, d.ierr);
  return d;
}

TEST(Pythag, ConvergesOrReportsZero) {
  std::int32_t flag = -1;
  EXPECT_DOUBLE_EQ(PYTHAG(3, 4, flag), 5.0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(PYTHAG(0, 0, flag), 0.0);
  EXPECT_EQ(flag, 0);
  // Squaring 1e300 would overflow a double, so the expected 1.414e300 needs a method that avoids
  // the plain sum of squares.
  EXPECT_DOUBLE_EQ(PYTHAG(-1e300, 1e300, flag), std::sqrt(2.0) * 1e300);
  EXPECT_EQ(EPSLON(-2.0), 2.0 * std::ldexp(1.0, -52));
}

TEST(Rsp, OrderOneAndDiagonalMatrices) {
  Array2<double> one(1, 1, 7.5);
  Decomposition d = rsp(one);
  EXPECT_EQ(d.ierr, 0);
  EXPECT_EQ(d.w, std::vector<double>{7.5});
  EXPECT_EQ(d.z(1, 1), 1.0);

  // diag(3, 1, 4, 2): values sorted, vectors the permuted unit vectors.
  Array2<double> a(4, 4, 0.0);
  const double diag[] = {3, 1, 4, 2};
  for (int i = 1; i <= 4; ++i) a(i, i) = diag[i - 1];
  d = rsp(a);
  EXPECT_EQ(d.ierr, 0);
  EXPECT_EQ(d.w, (std::vector<double>{1, 2, 3, 4}));
  // Row of the unit entry in each vector: the smallest value, 1, sits at position 2 of diag, so
  // column 1 is the second unit vector. The sign of an eigenvector is free, hence fabs.
  const int from[] = {2, 4, 1, 3};
  for (int k = 1; k <= 4; ++k)
    for (int i = 1; i <= 4; ++i)
      EXPECT_EQ(std::fabs(d.z(i, k)), i == from[k - 1] ? 1.0 : 0.0) << i << "," << k;
}

TEST(Rsp, AgreesWithLapackOnRandomSymmetricMatrices) {
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(testing::Message() << "order " << n);
    Array2<double> a = dense_ref::random_pd(n, 40u + static_cast<unsigned>(n));
    for (int i = 1; i <= n; ++i) a(i, i) -= 1.5 * n;  // indefinite as well
    const Decomposition d = rsp(a);
    ASSERT_EQ(d.ierr, 0);
    const std::vector<double> ref = dense_ref::lapack_eigenvalues(a);
    for (int k = 1; k <= n; ++k)
      EXPECT_NEAR(d.w[static_cast<std::size_t>(k - 1)], ref[static_cast<std::size_t>(k - 1)],
                  1e-12 * n);
    const Array2<double> ztz = dense_ref::product(dense_ref::transpose(d.z), d.z);
    EXPECT_LT(dense_ref::max_diff(ztz, dense_ref::identity(n)), 1e-13 * n);
    // Checking A*z = w*z column by column ties each vector to its own value and does not depend on
    // the vector's sign.
    const Array2<double> az = dense_ref::product(a, d.z);
    for (int k = 1; k <= n; ++k)
      for (int i = 1; i <= n; ++i)
        EXPECT_NEAR(az(i, k), d.w[static_cast<std::size_t>(k - 1)] * d.z(i, k), 1e-12 * n);
    // Values only (the rational QL path) give the same eigenvalues.
    const Decomposition v = rsp(a, 0);
    ASSERT_EQ(v.ierr, 0);
    for (int k = 0; k < n; ++k)
      EXPECT_NEAR(v.w[static_cast<std::size_t>(k)], d.w[static_cast<std::size_t>(k)], 1e-12 * n);
  }
}

TEST(Rsp, DimensionErrorsAndNotANumber) {
  std::vector<double> ap(6, 1.0), w(3), fv1(3), fv2(3);
  Array2<double> z(3, 3);
  std::int32_t ierr = 0;
  // The leading dimension 2 is below the order 3; the status is ten times the order.
  RSP(2, 3, 6, ap, w, 1, z, fv1, fv2, ierr);
  EXPECT_EQ(ierr, 30);
  // Order 3 needs 3*4/2 = 6 packed elements, so a length of 5 is refused with twenty times the
  // order.
  RSP(3, 3, 5, ap, w, 1, z, fv1, fv2, ierr);
  EXPECT_EQ(ierr, 60);

  // NaN input never leads the searches outside the arrays (bounds-checked in
  // the sanitizer build).
  Array2<double> a = dense_ref::random_pd(4, 9u);
  // Both mirror elements are set so the matrix stays symmetric and the NaN reaches the packed form
  // whichever triangle is stored.
  a(3, 2) = a(2, 3) = std::numeric_limits<double>::quiet_NaN();
  for (std::int32_t matz : {0, 1}) {
    const Decomposition d = rsp(a, matz);
    (void)d;
  }
}

}  // namespace
