/*
 * Tests three small integer routines: the position of a matrix element in packed triangular
 * storage, the split of an integer into binary digits, and an in-place heapsort that carries a
 * companion array along. Expected results are worked out by hand or by a plain running count. The
 * one failing input ends the process, so it runs in a child whose exit code and screen text are
 * examined.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "common/numeric/bitstr.h"
#include "common/numeric/heapsort_int.h"
#include "common/numeric/ipos_packed.h"

namespace {

using zav_test::ScratchDir;

TEST(IposPacked, WalksTheLowerTriangleByRows) {
  EXPECT_EQ(zav::IPOS_PACKED(1, 1, 4), 1);
  // For i >= j the position is i*(i-1)/2 + j, so (3,2) gives 3 + 2 = 5. The pair (2,3) is swapped
  // first and gives the same place.
  EXPECT_EQ(zav::IPOS_PACKED(3, 2, 4), 5);
  EXPECT_EQ(zav::IPOS_PACKED(2, 3, 4), 5);
  for (const std::int32_t n : {3, 4, 7}) {
    std::int32_t next = 1;  // (1,1), (2,1), (2,2), (3,1), ...
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t j = 1; j <= i; ++j) {
        EXPECT_EQ(zav::IPOS_PACKED(i, j, n), next);
        EXPECT_EQ(zav::IPOS_PACKED(j, i, n), next);
        EXPECT_EQ(zav::IPOS_PACKED8(j, i), next);
        ++next;
      }
    // The last diagonal element closes the triangle, so its position equals the storage length,
    // for example 10 for n = 4.
    EXPECT_EQ(zav::IPOS_PACKED(n, n, n), n * (n + 1) / 2);
  }
  // Beyond the 4-byte range.
  EXPECT_EQ(zav::IPOS_PACKED8(100000, 100000), 5000050000LL);
  // Row 100000 starts after 100000*99999/2 = 4999950000 elements, and column 1 adds one. A 4-byte
  // integer ends at 2147483647.
  EXPECT_EQ(zav::IPOS_PACKED8(1, 100000), 4999950001LL);
}

// Builds the expected flags: element i stands for the digit worth 2^i, and digits not listed stay
// 0.
std::array<std::int32_t, 32> bits(std::initializer_list<int> set) {
  std::array<std::int32_t, 32> f{};
  for (int i : set) f[static_cast<std::size_t>(i)] = 1;
  return f;
}

TEST(Bitstr, DigitsOfTheAbsoluteValue) {
  std::array<std::int32_t, 32> flags;
  std::int32_t n = 99;
  std::array<std::int32_t, 32> all30{};
  for (int i = 0; i <= 30; ++i) all30[static_cast<std::size_t>(i)] = 1;
  const struct {
    std::int32_t k;
    std::array<std::int32_t, 32> expected;
  } cases[] = {{5, bits({0, 2})},     {-5, bits({0, 2})}, {0, bits({})},     {1, bits({0})},
               {1 << 30, bits({30})}, {INT_MAX, all30},   {-INT_MAX, all30}, {12, bits({2, 3})}};
  for (const auto& c : cases) {
    // Filled with 7, and n with 99, so that a flag or count the routine failed to write would show
    // up in the comparison.
    flags.fill(7);
    n = 99;
    zav::BITSTR(c.k, flags, n);
    EXPECT_EQ(flags, c.expected) << c.k;
    EXPECT_EQ(n, 0);
  }
}

// INT_MIN has no positive counterpart in 32 bits, so its absolute value cannot be split into
// digits; the routine reports it and exits with code 16.
TEST(BitstrDeathTest, UndecodablePatternIsAFailure) {
  ScratchDir dir;
  std::array<std::int32_t, 32> flags;
  std::int32_t n;
  EXPECT_EXIT(ZAV_CHILD(dir, { zav::BITSTR(INT_MIN, flags, n); }), ::testing::ExitedWithCode(16),
              "");
  std::string zeros;
  for (int i = 0; i < 32; ++i) zeros += " 0";
  EXPECT_EQ(dir.read("screen"), " BITSTR ERROR -2147483648 -2147483648" + zeros + " 0\n");
}

// keys[i] and comp[i] belong together, before and after the sort.
struct SortCase {
  std::vector<std::int32_t> keys, comp, sorted_keys, sorted_comp;
};

// Heapsort does not keep equal keys in input order. The cases with ties therefore fix the exact
// sift rules, and another correct sort could fail them through the companions alone.
TEST(HeapsortInt, SortsKeysAndCarriesTheCompanions) {
  const SortCase cases[] = {
      {{}, {}, {}, {}},
      {{4}, {40}, {4}, {40}},
      {{3, 1, 2}, {30, 10, 20}, {1, 2, 3}, {10, 20, 30}},
      {{5, -2, 9, 0, 7, 3}, {1, 2, 3, 4, 5, 6}, {-2, 0, 3, 5, 7, 9}, {2, 4, 6, 1, 5, 3}},
      // Equal keys, worked through the two phases by hand: the sift takes the
      // right child on <= and moves a child up over an equal key.
      // (1,1,1,1): build l=2 moves c40 up, l=1 moves c30 up -> (30,40,10,20);
      // extractions give (10,40,20,30), (40,20,10,30), then (20,40,10,30).
      {{1, 1, 1, 1}, {10, 20, 30, 40}, {1, 1, 1, 1}, {20, 40, 10, 30}},
      {{1, 2, 1, 2, 1}, {10, 20, 30, 40, 50}, {1, 1, 1, 2, 2}, {50, 10, 30, 20, 40}},
      {{2, 1, 2, 1}, {10, 20, 30, 40}, {1, 1, 2, 2}, {20, 40, 10, 30}},
  };
  // Each case is copied because the sort overwrites both arrays in place. The first one calls it
  // with n = 0.
  for (SortCase c : cases) {
    zav::HEAPSORT_INT(static_cast<std::int32_t>(c.keys.size()), c.keys, c.comp);
    EXPECT_EQ(c.keys, c.sorted_keys);
    EXPECT_EQ(c.comp, c.sorted_comp);
  }
}

TEST(HeapsortInt, SortsOnlyTheFirstNAndTakesArray1) {
  zav::Array1<std::int32_t> keys(4), comp(4);
  const std::int32_t k[] = {9, 8, 7, 1}, c[] = {90, 80, 70, 10};
  for (int i = 1; i <= 4; ++i) {
    keys(i) = k[i - 1];
    comp(i) = c[i - 1];
  }
  // The fourth pair (1,10) has the smallest key, yet must stay last because it lies beyond n = 3.
  zav::HEAPSORT_INT(3, keys, comp);
  EXPECT_EQ(keys.vec(), (std::vector<std::int32_t>{7, 8, 9, 1}));
  EXPECT_EQ(comp.vec(), (std::vector<std::int32_t>{70, 80, 90, 10}));
  zav::HEAPSORT_INT(1, keys, comp);
  EXPECT_EQ(keys(1), 7);
}

}  // namespace
