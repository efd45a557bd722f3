/*
 * Checks the storage helpers of the dense routines against small tables worked out by hand:
 * positions in the column-wise packed triangle, the order that a packed length implies, copying
 * between packed and full storage, and the constructors for identity, diagonal and Kronecker
 * matrices. Each test stands alone and shares no state with the others. Most comparisons are
 * exact, since the values are small whole numbers.
 */
#include "common/dense/storage.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/numeric/ipos_packed.h"

namespace {

using namespace zav::dense;
using zav::Array2;

// Column 1 of order 5 takes positions 1 to 5, so (2,2) is at 6. The position depends on n, and
// (1,2) gives the same one as (2,1).
TEST(ColumnPackedOrder, PositionsDifferFromTheRowWiseOrder) {
  struct {
    int i, j, n, pos;
  } const table[] = {{1, 1, 5, 1},  {2, 1, 5, 2}, {1, 2, 5, 2}, {2, 2, 5, 6}, {5, 1, 5, 5},
                     {5, 5, 5, 15}, {3, 1, 3, 3}, {2, 2, 3, 4}, {3, 2, 3, 5}, {3, 3, 3, 6}};
  for (const auto& t : table)
    EXPECT_EQ(IPOS_COLPACKED(t.i, t.j, t.n), t.pos) << t.i << "," << t.j << "," << t.n;
  // The row-wise order of the equations puts (2,2) at 3 and (3,1) at 4.
  EXPECT_EQ(zav::IPOS_PACKED(2, 2), 3);
  EXPECT_EQ(zav::IPOS_PACKED(3, 1), 4);
}

// The order is the largest n whose triangle fits: length 8 gives 3, because 6 <= 8 < 10. In the
// last two rows a single element decides between 9999999 and 10000000.
TEST(ColumnPackedOrder, OrderFromLength) {
  const struct {
    std::int64_t len, n;
  } table[] = {{0, 0},
               {1, 1},
               {2, 1},
               {3, 2},
               {6, 3},
               {8, 3},
               {10, 4},
               // Beyond single-precision accuracy of 8 len + 1 the triangle still fits.
               {50000005000000LL - 1, 9999999},
               {50000005000000LL, 10000000}};
  for (const auto& t : table) {
    EXPECT_EQ(packed_order(t.len), t.n) << t.len;
    EXPECT_LE(t.n * (t.n + 1) / 2, t.len);
  }
}

TEST(StorageConversions, UnpackPackAndTheirEdges) {
  const std::vector<double> ap{1, 2, 3, 4, 5, 6};
  // The 7s make it visible that every element is written, by a mirrored value or by zero.
  Array2<double> a(3, 4, 7.0);  // a fourth column is cleared too
  SYM_UNPACK_D(ap, a);
  const double want[3][4] = {{1, 2, 3, 0}, {2, 4, 5, 0}, {3, 5, 6, 0}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(a(i, j), want[i - 1][j - 1]) << i << "," << j;

  // Packing reads the lower triangle only; elements behind the triangle stay.
  Array2<float> b(3, 3);
  // The value 10 i + j names its own position, so 32 can come only from row 3, column 2; a -1 in
  // the result would mean the upper triangle was read.
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) b(i, j) = i >= j ? float(10 * i + j) : -1.0f;
  std::vector<float> bp(7, 0.5f);
  SYM_PACK_CONV(b, bp);
  EXPECT_EQ(bp, (std::vector<float>{11, 21, 31, 22, 32, 33, 0.5f}));

  Array2<double> none(0, 2, 3.0);
  SYM_UNPACK_D(std::vector<double>{}, none);
  EXPECT_EQ(none.size(), 0);
}

TEST(SmallConstructors, IdentityDiagonalsAndKronecker) {
  // Only the shape counts: the order of the identity is the number of rows, 3, not the 5 columns.
  const Array2<double> x3(3, 5);
  const Array2<double> id = IDENTITY_MATRIX_D(x3);
  ASSERT_EQ(id.rows(), 3);
  ASSERT_EQ(id.cols(), 3);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(id(i, j), i == j ? 1.0 : 0.0);

  const std::vector<float> v{2, 3, 4};
  const Array2<float> d = DIAG_MATRIX_S(v);
  EXPECT_EQ(d.vec(), (std::vector<float>{2, 0, 0, 0, 3, 0, 0, 0, 4}));
  EXPECT_EQ(DIAG_VECTOR_S(d).vec(), v);
  EXPECT_EQ(DIAG_MATRIX_D(std::vector<double>{}).size(), 0);

  // y (x) x: the second argument is the outer factor.
  Array2<double> cx(2, 1), cy(2, 1);
  cx(1, 1) = 1;
  cx(2, 1) = 2;
  cy(1, 1) = 10;
  cy(2, 1) = 30;
  EXPECT_EQ(KRON_D(cx, cy).vec(), (std::vector<double>{10, 20, 30, 60}));
  Array2<double> x(2, 3), y(3, 2);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 2; ++i) x(i, j) = i + 10 * j;
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 3; ++i) y(i, j) = i * j;
  const Array2<double> k = KRON_D(x, y);
  ASSERT_EQ(k.rows(), 6);
  ASSERT_EQ(k.cols(), 6);
  // Row 2 * 2 + 1 = 5 is row 3 of y and row 1 of x; column 3 * 1 + 2 = 5 is column 2 of both. The
  // value is 6 * 21 = 126.
  EXPECT_EQ(k(2 * 2 + 1, 3 * 1 + 2), y(3, 2) * x(1, 2));
  EXPECT_EQ(k(2, 3), y(1, 1) * x(2, 3));
}

}  // namespace
