/*
 * Tests the sweep operator on a symmetric matrix stored as a packed lower triangle. Sweeping every
 * pivot once must give the inverse in any order, and sweeping some of them must give the known
 * block form. The references are computed on full matrices by a separate elimination and then
 * packed for comparison. Further cases cover tiny pivots, where the return code and the swept flag
 * tell whether the matrix was changed.
 */
#include "common/numeric/sweep_packed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Matrix = std::vector<std::vector<double>>;

// Inverse by Gauss-Jordan elimination with partial pivoting on the full matrix.
Matrix inverse(Matrix a) {
  const std::size_t n = a.size();
  Matrix inv(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    // Takes the largest entry at or below the diagonal as pivot. The matrix must be invertible, as
    // d is used as a divisor without a test.
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    // Copied first, because the loop turns a[c][c] into 1 at j = c and later columns still need
    // the old divisor.
    const double d = a[c][c];
    for (std::size_t j = 0; j < n; ++j) {
      a[c][j] /= d;
      inv[c][j] /= d;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      // Copied for the same reason: a[r][c] becomes 0 at j = c, while the rest of both rows still
      // needs the factor.
      const double f = a[r][c];
      for (std::size_t j = 0; j < n; ++j) {
        a[r][j] -= f * a[c][j];
        inv[r][j] -= f * inv[c][j];
      }
    }
  }
  return inv;
}

// Stores the lower triangle by rows, so the zero-based element (i,j) lands at i*(i+1)/2 + j. The
// upper half is dropped.
std::vector<double> packed(const Matrix& m) {
  std::vector<double> a;
  for (std::size_t i = 0; i < m.size(); ++i)
    for (std::size_t j = 0; j <= i; ++j) a.push_back(m[i][j]);
  return a;
}

// Symmetric, with each diagonal entry larger than the sum of the absolute values beside it (4 >
// 2.5, 5 > 2.75, 3 > 2.75, 2.5 > 2). It is therefore positive definite, and no pivot order meets a
// zero pivot.
const Matrix kSpd = {
    {4.0, 1.0, 0.5, -1.0}, {1.0, 5.0, 1.5, 0.25}, {0.5, 1.5, 3.0, 0.75}, {-1.0, 0.25, 0.75, 2.5}};

TEST(SweepPacked, EveryPivotOrderGivesTheInverse) {
  const std::vector<double> expected = packed(inverse(kSpd));
  const std::vector<std::vector<std::int32_t>> orders = {{1, 2, 3, 4}, {4, 3, 2, 1}, {3, 1, 4, 2}};
  for (const auto& order : orders) {
    std::vector<double> a = packed(kSpd);
    std::vector<std::uint8_t> swept(4, 0);
    for (const std::int32_t k : order) {
      double pivot = 0;
      std::int32_t ier = 99;
      // Read before the call, since the sweep overwrites it and earlier sweeps have already
      // changed it. For k = 3 the index is 3*4/2 - 1 = 5.
      const double diag = a[static_cast<std::size_t>(k * (k + 1) / 2 - 1)];
      zav::SWEEP_PACKED(k, a, 4, 1e-12, swept, pivot, ier);
      EXPECT_EQ(ier, 0);
      EXPECT_EQ(pivot, diag);
    }
    EXPECT_EQ(swept, std::vector<std::uint8_t>(4, 1));
    for (std::size_t p = 0; p < a.size(); ++p) EXPECT_NEAR(a[p], expected[p], 1e-14) << p;
  }
}

// After sweeping pivots S = {1, 3} the full matrix is
//   [ A_SS^-1           -A_SS^-1 A_ST              ]
//   [ A_TS A_SS^-1       A_TT - A_TS A_SS^-1 A_ST ]
// and the storage holds its lower triangle, with the upper half by the sign rule.
TEST(SweepPacked, PartialSweepHoldsTheLowerTriangleOfTheSweptMatrix) {
  std::vector<double> a = packed(kSpd);
  std::vector<std::uint8_t> swept(4, 0);
  double pivot;
  std::int32_t ier;
  zav::SWEEP_PACKED(3, a, 4, 1e-12, swept, pivot, ier);
  zav::SWEEP_PACKED(1, a, 4, 1e-12, swept, pivot, ier);

  // Zero-based indices: S holds the swept pivots 1 and 3, T the untouched 2 and 4.
  const int S[] = {0, 2}, T[] = {1, 3};
  const Matrix ass = {{kSpd[0][0], kSpd[0][2]}, {kSpd[2][0], kSpd[2][2]}};
  const Matrix si = inverse(ass);
  Matrix m(4, std::vector<double>(4, 0.0));
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 2; ++y) m[S[x]][S[y]] = si[x][y];
  for (int t = 0; t < 2; ++t)
    for (int s = 0; s < 2; ++s) {
      double ts = 0;
      for (int u = 0; u < 2; ++u) ts += kSpd[T[t]][S[u]] * si[u][s];
      m[T[t]][S[s]] = ts;   // A_TS A_SS^-1
      m[S[s]][T[t]] = -ts;  // -A_SS^-1 A_ST (A symmetric)
    }
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 2; ++y) {
      double v = kSpd[T[x]][T[y]];
      // m[T][S] already holds A_TS A_SS^-1 from the loop above, so that loop has to run first.
      for (int u = 0; u < 2; ++u) v -= m[T[x]][S[u]] * kSpd[S[u]][T[y]];
      m[T[x]][T[y]] = v;
    }
  // Packing keeps the entries on and below the diagonal. Of the mixed ones, (2,1), (4,1) and (4,3)
  // enter with a plus sign and (3,2) with a minus, which is the sign rule under test.
  const std::vector<double> expected = packed(m);
  for (std::size_t p = 0; p < a.size(); ++p) EXPECT_NEAR(a[p], expected[p], 1e-14) << p;
  EXPECT_EQ(swept, (std::vector<std::uint8_t>{1, 0, 1, 0}));
}

TEST(SweepPacked, TwoByTwoAndOrderOne) {
  // The matrix is [2 1; 1 3] with determinant 5, so the packed inverse is 0.6, -0.2, 0.4.
  const double a0 = 2.0, b = 1.0, c = 3.0, delta = a0 * c - b * b;
  zav::Array1<double> a(3);
  a(1) = a0;
  a(2) = b;
  a(3) = c;
  zav::Array1<std::uint8_t> swept(2, 0);
  double pivot;
  std::int32_t ier;
  zav::SWEEP_PACKED(1, a, 2, 1e-12, swept, pivot, ier);
  zav::SWEEP_PACKED(2, a, 2, 1e-12, swept, pivot, ier);
  EXPECT_DOUBLE_EQ(a(1), c / delta);
  EXPECT_DOUBLE_EQ(a(2), -b / delta);
  EXPECT_DOUBLE_EQ(a(3), a0 / delta);

  std::vector<double> one = {4.0};
  std::vector<std::uint8_t> f1 = {0};
  zav::SWEEP_PACKED(1, one, 1, 1e-12, f1, pivot, ier);
  EXPECT_EQ(one[0], 0.25);
  EXPECT_EQ(f1[0], 1);
  EXPECT_EQ(ier, 0);
}

// Two limits act on the absolute value of the pivot. Below the caller's tolerance the sweep is
// refused with -1. From there up to the float value nearest 1e-9 it is carried out but returns -2,
// and above that it returns 0.
TEST(SweepPacked, SmallPivots) {
  struct Case {
    double d, tol;
    std::int32_t ier;
    bool swept;
  } cases[] = {
      {1e-12, 1e-12, -2, true},  // equal to the tolerance: swept, but below 1e-9
      {-1e-12, 1e-12, -2, true},
      {1e-10, 1e-12, -2, true},
      {1e-13, 1e-12, -1, false},  // too small: nothing changes
      {1e-9, 1e-12, 0, true},     // above the single-precision 1e-9
      {9.999999717180685e-10, 1e-12, 0, true},
      {9.99999971718068e-10, 1e-12, -2, true},
      {0.5, 1.0, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    // Order 3 in packed form, so c.d at index 2 is the diagonal element (2,2), the pivot swept
    // below.
    std::vector<double> a = {3.0, 0.5, c.d, 0.25, 0.125, 2.0};
    const std::vector<double> before = a;
    std::vector<std::uint8_t> swept(3, 0);
    double pivot = 0;
    std::int32_t ier = 99;
    zav::SWEEP_PACKED(2, a, 3, c.tol, swept, pivot, ier);
    EXPECT_EQ(ier, c.ier);
    // The pivot is reported even when the sweep is refused.
    EXPECT_EQ(pivot, c.d);
    EXPECT_EQ(swept[1], c.swept ? 1 : 0);
    if (c.swept) {
      EXPECT_EQ(a[2], 1.0 / c.d);
    } else {
      EXPECT_EQ(a, before);
    }
  }
}

}  // namespace
