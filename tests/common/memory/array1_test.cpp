/*
 * Pins down how the array wrappers turn Fortran-style indices into places in a flat vector: the
 * default lower bound of 1, a chosen lower bound, and column-major order.
 */
#include "common/memory/array1.h"

#include <gtest/gtest.h>

namespace {

TEST(Array1, IndexesFromItsLowerBound) {
  zav::Array1<int> a(3, 0);
  a(1) = 10;
  a(3) = 30;
  EXPECT_EQ(a.vec(), (std::vector<int>{10, 0, 30}));
  EXPECT_EQ(a.lo(), 1);
  EXPECT_EQ(a.hi(), 3);

  zav::Array1<double> b(4, 0.0, 0);  // 0:3
  b(0) = 1.5;
  EXPECT_EQ(b.hi(), 3);
  EXPECT_EQ(b.vec().front(), 1.5);
}

TEST(Array2, IsColumnMajor) {
  zav::Array2<int> m(2, 3, 0);
  m(2, 1) = 21;
  m(1, 2) = 12;
  // With two rows, (i,j) sits at (j-1)*2 + (i-1), so (2,1) is element 1 and (1,2) is element 2.
  EXPECT_EQ(m.vec()[1], 21);
  EXPECT_EQ(m.vec()[2], 12);
}

#ifdef ZAV_BOUNDS_CHECK
TEST(Array1DeathTest, IndexOneOffAbortsInCheckedBuild) {
  zav::Array1<int> a(3, 0);
  EXPECT_DEATH(a(0) = 1, "outside 1..3");
  EXPECT_DEATH(a(4) = 1, "outside 1..3");
  zav::Array2<int> m(2, 2, 0);
  EXPECT_DEATH(m(3, 1) = 1, "outside 1..2");
}
#endif

}  // namespace
