#include "prep/core/code_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <set>

namespace zav::prep::data {
namespace {

struct Table {
  explicit Table(std::int32_t capacity, std::int32_t rowlen = 7, std::int32_t linkoff = 5)
      : t(rowlen, capacity, -7), capacity(capacity), rowlen(rowlen), linkoff(linkoff) {}
  std::int32_t call(std::int32_t code, std::int32_t incr, std::int32_t mode) {
    return CODE_TREE(code, root, incr, t, linkoff, capacity, rowlen, mode, used, flag);
  }
  RowTable t;
  std::int32_t capacity, rowlen, linkoff;
  std::int32_t root = 0, used = 0, flag = -1;
};

TEST(CodeTree, InsertFindAndCount) {
  Table tb(10);
  // Insert into an empty tree: root set, flag 1, count = incr, the row zeroed first.
  EXPECT_EQ(tb.call(42, 3, kTreeInsert), 1);
  EXPECT_EQ(tb.root, 1);
  EXPECT_EQ(tb.flag, 1);
  EXPECT_EQ(tb.t(3, 1), 3);
  for (int e : {1, 4, 5, 6, 7}) EXPECT_EQ(tb.t(e, 1), 0) << e;
  // A hit adds incr, flag 0, nothing new taken.
  EXPECT_EQ(tb.call(42, 2, kTreeInsert), 1);
  EXPECT_EQ(tb.flag, 0);
  EXPECT_EQ(tb.t(3, 1), 5);
  EXPECT_EQ(tb.used, 1);
  // Look-up of an absent code: 0 with flag 1, nothing changed.
  EXPECT_EQ(tb.call(7, 1, kTreeFind), 0);
  EXPECT_EQ(tb.flag, 1);
  EXPECT_EQ(tb.used, 1);
}

TEST(CodeTree, EmptyTreeLookupLeavesRootZero) {
  Table tb(4);
  EXPECT_EQ(tb.call(5, 0, kTreeFind), 0);
  EXPECT_EQ(tb.flag, 1);
  EXPECT_EQ(tb.root, 0);
}

TEST(CodeTree, ZeroAndNegativeCodesAreDistinctCodes) {
  Table tb(10);
  const std::int32_t r5 = tb.call(5, 1, kTreeInsert);
  const std::int32_t rm5 = tb.call(-5, 1, kTreeInsert);
  const std::int32_t r0 = tb.call(0, 1, kTreeInsert);
  EXPECT_NE(r5, rm5);
  EXPECT_EQ(tb.call(5, 0, kTreeFind), r5);
  EXPECT_EQ(tb.call(-5, 0, kTreeFind), rm5);
  EXPECT_EQ(tb.call(0, 0, kTreeFind), r0);
  // -5 shares every bit with 5: it hangs below 5 on the same path.
  EXPECT_EQ(tb.t(5 + (5 & 1), r5), rm5);
  // 0 follows the bit-0 links from the root.
  EXPECT_EQ(tb.t(5, r5), r0);
}

TEST(CodeTree, BitsLowestFirst) {
  Table tb(10);
  tb.call(1, 1, kTreeInsert);  // root
  tb.call(2, 1, kTreeInsert);  // bit 0 of 2 is 0: child slot 5 of the root
  tb.call(3, 1, kTreeInsert);  // bit 0 of 3 is 1: slot 6 of the root
  tb.call(6, 1, kTreeInsert);  // bits 0,1 = 0,1: slot 5 of root, then slot 6 of 2
  EXPECT_EQ(tb.t(5, 1), 2);
  EXPECT_EQ(tb.t(6, 1), 3);
  EXPECT_EQ(tb.t(6, 2), 4);
}

TEST(CodeTree, FullTableAndGrowth) {
  Table tb(2);
  tb.call(1, 1, kTreeInsert);
  tb.call(2, 1, kTreeInsert);
  // Full: -9, flag 0, nothing changed; a present code is still found.
  tb.flag = 5;
  EXPECT_EQ(tb.call(3, 1, kTreeInsert), kTableFull);
  EXPECT_EQ(tb.flag, 0);
  EXPECT_EQ(tb.used, 2);
  EXPECT_EQ(tb.t(6, 1), 0);
  EXPECT_EQ(tb.call(2, 1, kTreeInsert), 2);
  // After growth the repeated call takes row old capacity + 1.
  RowTable bigger(7, 3, 0);
  for (int r = 1; r <= 2; ++r)
    for (int e = 1; e <= 7; ++e) bigger(e, r) = tb.t(e, r);
  tb.t = bigger;
  tb.capacity = 3;
  EXPECT_EQ(tb.call(3, 1, kTreeInsert), 3);
}

TEST(CodeTree, ManyRandomCodesInIdentityTable) {
  // IDL layout: rows of 13, links at 11.
  Table tb(5000, 13, 11);
  std::mt19937 gen(7);
  std::uniform_int_distribution<std::int32_t> d(std::numeric_limits<std::int32_t>::min() + 1,
                                                std::numeric_limits<std::int32_t>::max());
  std::set<std::int32_t> codes;
  while (codes.size() < 3000) codes.insert(d(gen));
  codes.insert({0, 1, -1, std::numeric_limits<std::int32_t>::max(),
                std::numeric_limits<std::int32_t>::min() + 1});
  for (auto c : codes) ASSERT_GT(tb.call(c, 1, kTreeInsert), 0);
  EXPECT_EQ(tb.used, static_cast<std::int32_t>(codes.size()));
  for (auto c : codes) {
    const std::int32_t row = tb.call(c, 0, kTreeFind);
    ASSERT_GT(row, 0);
    EXPECT_EQ(tb.t(2, row), c);
    EXPECT_EQ(tb.t(3, row), 1);
  }
}

TEST(CodeTreeDeath, MostNegativeCodeStops) {
  Table tb(4);
  EXPECT_EXIT(tb.call(std::numeric_limits<std::int32_t>::min(), 1, kTreeInsert),
              ::testing::ExitedWithCode(16), "");
}

}  // namespace
}  // namespace zav::prep::data
