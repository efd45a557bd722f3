#include "common/memory/zeroed_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace {

bool all_zero(const zav::ZeroedArray1<double>& a) {
  return std::all_of(a.begin(), a.end(), [](double x) { return x == 0.0 && !std::signbit(x); });
}

// A small array (from the heap) and one of 64 MB (fresh pages): zeros after every allocation, also
// after the old block was written all over, and the given value when it is not zero.
TEST(ZeroedArray1, EveryAllocationIsZeroOrTheGivenValue) {
  for (const std::int64_t n : {std::int64_t{5}, std::int64_t{8} << 20}) {
    SCOPED_TRACE(n);
    zav::ZeroedArray1<double> a(n);
    EXPECT_EQ(a.size(), n);
    EXPECT_EQ(a.lo(), 1);
    EXPECT_EQ(a.hi(), n);
    EXPECT_TRUE(all_zero(a));
    a.fill(7.5);
    a(1) = 1.0;
    a(n) = 2.0;
    EXPECT_EQ(a.data()[0], 1.0);
    EXPECT_EQ(a.data()[n - 1], 2.0);
    a.assign(n);
    EXPECT_TRUE(all_zero(a));
    a.fill(3.0);
    a.assign(n / 2 + 1, 0.0, 0);
    EXPECT_EQ(a.lo(), 0);
    EXPECT_EQ(a.hi(), n / 2);
    EXPECT_TRUE(all_zero(a));
    a.assign(n, -0.0);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](double x) { return std::signbit(x); }));
    zav::ZeroedArray1<std::int32_t> b(n, -1);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](std::int32_t x) { return x == -1; }));
  }
}

TEST(ZeroedArray1, CopiesHoldTheirOwnValues) {
  zav::ZeroedArray1<std::int32_t> a(3, 0, 0);
  a(0) = 4;
  a(2) = 6;
  zav::ZeroedArray1<std::int32_t> b = a;
  a(0) = 9;
  EXPECT_EQ(b.lo(), 0);
  EXPECT_EQ(b(0), 4);
  EXPECT_EQ(b(1), 0);
  EXPECT_EQ(b(2), 6);
  zav::ZeroedArray1<std::int32_t> c = std::move(b);
  EXPECT_EQ(c(2), 6);
  EXPECT_TRUE(b.empty());
  c = zav::ZeroedArray1<std::int32_t>();
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(c.data(), nullptr);
}

// A size that cannot be had fails as std::vector's does (std::bad_alloc)
// and leaves an empty array.
TEST(ZeroedArray1, AnImpossibleSizeThrowsBadAlloc) {
  zav::ZeroedArray1<double> a(4, 1.0);
  volatile std::int64_t huge = std::int64_t{1} << 61;  // not known to the compiler
  EXPECT_THROW(a.assign(huge), std::bad_alloc);
  EXPECT_TRUE(a.empty());
}

#ifdef ZAV_BOUNDS_CHECK
TEST(ZeroedArray1DeathTest, IndexOutsideAbortsInCheckedBuild) {
  zav::ZeroedArray1<int> a(3);
  EXPECT_DEATH(a(0) = 1, "outside 1..3");
  EXPECT_DEATH(a(4) = 1, "outside 1..3");
}
#endif

}  // namespace
