/*
 * Checks the tables and lists that ZAV1 grows while it reads codes, and what is built on them. A
 * capacity field is set first, an ALLOC routine called with 0 allocates to it, and the same
 * routine called with 1 enlarges the arrays and updates the field. Codes are then inserted as rows
 * of a tree in IFL, NUMBER_LEVELS chains those rows in ascending order and numbers them, and
 * TreeIndex must give the same rows as the plain tree. The mean and standard deviation of the data
 * summary are tested on their own at the end.
 */
#include "prep/core/work_arrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/child_output.h"
#include "prep/core/number_levels.h"
#include "prep/core/tree_index.h"
#include "prep/data/data_summary.h"

namespace zav::prep::data {
namespace {

TEST(GrowableArrays, CapacityRoundsUpInSinglePrecision) {
  // 1.1f lies slightly above 1.1, so the exact product 11.0000002 would round up to 12; rounded to
  // single precision first it is 11.
  EXPECT_EQ(grown_capacity(10, 1.1f), 11);
  EXPECT_EQ(grown_capacity(11, 1.1f), 13);
  EXPECT_EQ(grown_capacity(2, 1.5f), 3);
  EXPECT_EQ(grown_capacity(1, 1.1f), 2);
  // Above 2^24 the product is rounded to single precision first.
  const std::int32_t n = (1 << 24) + 1;  // not a float: becomes 2^24
  // 2^24 * 1.5 = 25165824, whereas the unrounded 16777217 * 1.5 = 25165825.5 would give 25165826.
  EXPECT_EQ(grown_capacity(n, 1.5f), 25165824);
  EXPECT_EQ(grown_capacity(100000001, 1.1f),
            static_cast<std::int64_t>(std::ceil(static_cast<double>(100000001.0f * 1.1f))));
}

TEST(GrowableArrays, FactorsPerFamily) {
  RunContext run("ZAV1");
  WorkArrays w;
  w.MFL = 10;
  w.MDL = 10;
  w.MAXNRM = 10;
  // Starts at 1 so that the 0 expected below must have been set by ALLOC_MDL.
  std::int32_t st = 1;
  ALLOC_MFL(w, run, 0);
  ALLOC_MDL(w, run, 0, st);
  EXPECT_EQ(st, 0);
  ALLOC_MAXNRM(w, run, 0);
  // Element 0 is the capacity before any growth, so element i is the capacity after i growths.
  std::vector<std::int32_t> mfl{w.MFL}, mdl{w.MDL};
  for (int i = 0; i < 12; ++i) {
    ALLOC_MFL(w, run, 1);
    ALLOC_MDL(w, run, 1, st);
    mfl.push_back(w.MFL);
    mdl.push_back(w.MDL);
  }
  for (std::size_t i = 1; i < mfl.size(); ++i) {
    EXPECT_EQ(mfl[i], grown_capacity(mfl[i - 1], 1.1f));
    // MDL grows by 1.5 for its first ten growths and by 1.1 from then on: 10, 15, 23 and so on to
    // 608 after the tenth, then 669 and 736.
    EXPECT_EQ(mdl[i], grown_capacity(mdl[i - 1], i <= 10 ? 1.5f : 1.1f)) << i;
  }
  // The first allocation is not counted as an expansion.
  EXPECT_EQ(w.mdl_growth.expansions, 12);
  EXPECT_EQ(w.mdl_growth.first_capacity, 10);
  EXPECT_EQ(w.mdl_growth.latest_capacity, w.MDL);
  EXPECT_EQ(w.IDL.cols(), w.MDL);
  EXPECT_EQ(w.AD.size(), w.MDL);
}

TEST(GrowableArrays, ContentsKeptAndNewPartZero) {
  RunContext run("ZAV1");
  WorkArrays w;
  w.MFL = 10001;  // saved as a block of 10000 rows and one of 1
  w.MDL = 7;
  w.MAXNRM = 5;
  std::int32_t st = 0;
  ALLOC_MFL(w, run, 0);
  ALLOC_MDL(w, run, 0, st);
  ALLOC_MAXNRM(w, run, 0);
  EXPECT_TRUE(w.IV1.empty());  // no PGMIX structure
  // Each cell gets a value of its own, so a row or element copied to the wrong place shows up.
  for (std::int32_t r = 1; r <= w.MFL; ++r)
    for (int e = 1; e <= 7; ++e) w.IFL(e, r) = r * 10 + e;
  for (std::int32_t r = 1; r <= w.MDL; ++r) {
    for (int e = 1; e <= 13; ++e) w.IDL(e, r) = -r * 100 - e;
    w.AD(r) = r + 0.5;
    w.LD(r) = -r - 0.25;
  }
  for (std::int32_t i = 1; i <= w.MAXNRM; ++i) {
    w.AI(i) = i * 1.5;
    w.IN(i) = i;
    w.IV(i) = -i;
    w.IFV(i) = 2 * i;
  }
  ALLOC_MFL(w, run, 1);
  ALLOC_MDL(w, run, 1, st);
  ALLOC_MAXNRM(w, run, 1);
  // 10001 * 1.1 = 11001.1, 7 * 1.5 = 10.5 and 5 * 1.5 = 7.5, each rounded up.
  ASSERT_EQ(w.MFL, 11002);
  ASSERT_EQ(w.MDL, 11);
  ASSERT_EQ(w.MAXNRM, 8);
  for (std::int32_t r = 1; r <= w.MFL; ++r)
    for (int e = 1; e <= 7; ++e) ASSERT_EQ(w.IFL(e, r), r <= 10001 ? r * 10 + e : 0);
  for (std::int32_t r = 1; r <= w.MDL; ++r) {
    for (int e = 1; e <= 13; ++e) EXPECT_EQ(w.IDL(e, r), r <= 7 ? -r * 100 - e : 0);
    EXPECT_EQ(w.AD(r), r <= 7 ? r + 0.5 : 0.0);
    EXPECT_EQ(w.LD(r), r <= 7 ? -r - 0.25 : 0.0);
  }
  for (std::int32_t i = 1; i <= w.MAXNRM; ++i) {
    EXPECT_EQ(w.AI(i), i <= 5 ? i * 1.5 : 0.0);
    EXPECT_EQ(w.IN(i), i <= 5 ? i : 0);
    EXPECT_EQ(w.IV(i), i <= 5 ? -i : 0);
    EXPECT_EQ(w.IFV(i), i <= 5 ? 2 * i : 0);
  }
  EXPECT_TRUE(w.IV1.empty());
}

TEST(GrowableArrays, PgmixStructureCarriesIv1) {
  RunContext run("ZAV1");
  WorkArrays w;
  w.MAXNRM = 3;
  w.has_pgmix = true;
  ALLOC_MAXNRM(w, run, 0);
  ASSERT_EQ(w.IV1.size(), 3);
  // The last old element is the one a copy that ends too early would lose.
  w.IV1(3) = 9;
  ALLOC_MAXNRM(w, run, 1);
  ASSERT_EQ(w.IV1.size(), 5);
  EXPECT_EQ(w.IV1(3), 9);
  EXPECT_EQ(w.IV1(5), 0);
}

TEST(GrowableArrays, InsertionGrowsFullTable) {
  RunContext run("ZAV1");
  WorkArrays w;
  w.MFL = 2;
  ALLOC_MFL(w, run, 0);
  std::int32_t root = 0, flag = 0;
  // Rows are handed out in order of insertion, so code c lands in row c. The table starts with 2
  // rows, and ifl_insert has to enlarge it itself and then still return the new row.
  for (std::int32_t c = 1; c <= 50; ++c) ASSERT_EQ(ifl_insert(w, run, c, root, 1, flag), c);
  EXPECT_GE(w.MFL, 50);
  // Root and links are row numbers, so they stay valid when the table grows.
  for (std::int32_t c = 1; c <= 50; ++c) EXPECT_EQ(ifl_find(w, c, root), c);
  EXPECT_EQ(ifl_find(w, 51, root), 0);
}

TEST(GrowableArraysDeath, CapacityBelowOneRefused) {
  RunContext run("ZAV1");
  WorkArrays w;
  w.MFL = 0;
  zav_test::ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir, ALLOC_MFL(w, run, 0)), ::testing::ExitedWithCode(16), "");
}

// Level numbering, with work lists that must grow on the way.
struct Levels {
  // The small capacities make both the table and the work lists grow during the tests.
  Levels() {
    w.MFL = 4;
    w.MAXNRM = 2;
    ALLOC_MFL(w, run, 0);
    ALLOC_MAXNRM(w, run, 0);
  }
  std::int32_t insert(std::int32_t code) {
    std::int32_t flag = 0;
    return ifl_insert(w, run, code, root, 1, flag);
  }
  RunContext run{"ZAV1"};
  WorkArrays w;
  std::int32_t root = 0;
};

TEST(NumberLevels, AscendingCodesFromStart) {
  Levels t;
  const std::int32_t r7 = t.insert(7), r2 = t.insert(2), r5 = t.insert(5), rm3 = t.insert(-3);
  std::int32_t head = -1, count = -1;
  // Numbering goes on from the start value: with start 10 and four codes the levels are 11 to 14,
  // and count returns the last of them. Element 4 of a row takes its level, element 1 the row of
  // the next higher code, with 0 at the end of the chain.
  NUMBER_LEVELS(t.w, t.run, t.root, head, 10, count);
  EXPECT_EQ(count, 14);
  EXPECT_EQ(head, rm3);  // signed order: -3 before 2
  EXPECT_EQ(t.w.IFL(4, rm3), 11);
  EXPECT_EQ(t.w.IFL(4, r2), 12);
  EXPECT_EQ(t.w.IFL(4, r5), 13);
  EXPECT_EQ(t.w.IFL(4, r7), 14);
  EXPECT_EQ(t.w.IFL(1, rm3), r2);
  EXPECT_EQ(t.w.IFL(1, r2), r5);
  EXPECT_EQ(t.w.IFL(1, r5), r7);
  EXPECT_EQ(t.w.IFL(1, r7), 0);
}

TEST(NumberLevels, EmptyAndSingleTrees) {
  Levels t;
  std::int32_t head = 99, count = -1;
  NUMBER_LEVELS(t.w, t.run, 0, head, 3, count);
  EXPECT_EQ(count, 3);
  // An empty tree leaves head as it was, so head alone does not tell that there are no levels;
  // count equal to the start value does.
  EXPECT_EQ(head, 99);
  const std::int32_t r = t.insert(8);
  NUMBER_LEVELS(t.w, t.run, t.root, head, 0, count);
  EXPECT_EQ(head, r);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(t.w.IFL(4, r), 1);
  EXPECT_EQ(t.w.IFL(1, r), 0);
}

TEST(NumberLevels, LargeTreeGrowsWorkLists) {
  Levels t;
  // 100003 is prime and i stays below it, so the 5000 codes are all different; they come unsorted
  // and with both signs.
  for (std::int32_t i = 0; i < 5000; ++i) t.insert((i * 7919) % 100003 - 50000);
  std::int32_t head = 0, count = 0;
  NUMBER_LEVELS(t.w, t.run, t.root, head, 0, count);
  ASSERT_EQ(count, 5000);
  EXPECT_GE(t.w.MAXNRM, 5000);
  std::int32_t prev = std::numeric_limits<std::int32_t>::min(), level = 0;
  // Walking the chain checks order and numbering together: codes must rise strictly and levels run
  // 1, 2, 3 without a gap.
  for (std::int32_t r = head; r != 0; r = t.w.IFL(1, r)) {
    EXPECT_GT(t.w.IFL(2, r), prev);
    prev = t.w.IFL(2, r);
    EXPECT_EQ(t.w.IFL(4, r), ++level);
  }
  EXPECT_EQ(level, 5000);
}

}  // namespace
}  // namespace zav::prep::data

namespace zav::prep::data {
namespace {

TEST(TreeIndexTest, SameRowsAndCountsAsTheTree) {
  RunContext run("ZAV1");
  WorkArrays plain, fast;
  plain.MFL = fast.MFL = 3;
  ALLOC_MFL(plain, run, 0);
  ALLOC_MFL(fast, run, 0);
  std::int32_t root_plain = 0, root_fast = 0, flag = 0;
  TreeIndex index;
  std::uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    // Unsigned arithmetic wraps by definition, so the codes are the same on every platform. 20000
    // draws from 3001 possible codes give many repeats, which tests the counts as well as the
    // insertions.
    x = x * 1664525u + 1013904223u;
    const std::int32_t code = static_cast<std::int32_t>(x % 3001) - 1500;  // negatives and 0 too
    ifl_insert(plain, run, code, root_plain, 1, flag);
    indexed_insert(fast, run, index, code, root_fast);
  }
  // Must come before the comparison, which covers whole rows including the count in element 3.
  index.flush_counts(fast);
  ASSERT_EQ(plain.IFL_USED, fast.IFL_USED);
  ASSERT_EQ(root_plain, root_fast);
  for (std::int32_t r = 1; r <= plain.IFL_USED; ++r)
    for (int e = 1; e <= 7; ++e) ASSERT_EQ(plain.IFL(e, r), fast.IFL(e, r)) << r << " " << e;
  // An index built from the tree finds every row; absent codes give 0.
  TreeIndex rebuilt;
  rebuilt.build(fast, root_fast);
  for (std::int32_t r = 1; r <= fast.IFL_USED; ++r) EXPECT_EQ(rebuilt.find(fast.IFL(2, r)), r);
  EXPECT_EQ(rebuilt.find(999999), 0);
  EXPECT_EQ(TreeIndex().find(1), 0);
}

}  // namespace
}  // namespace zav::prep::data

namespace zav::prep::data {
namespace {

TEST(SummaryStatistics, MeanAndStandardDeviation) {
  double mean = -1, sd = -1;
  // The arguments are the sum, the sum of squares and the number of values. The variance is
  // (231.25 - 21.5^2 / 2) / (2 - 1) = 0.125, with n - 1 as divisor.
  mean_and_sd(21.5, 231.25, 2, mean, sd);  // 10.5 and 11
  EXPECT_DOUBLE_EQ(mean, 10.75);
  EXPECT_DOUBLE_EQ(sd, std::sqrt(0.125));
  mean_and_sd(10.5, 110.25, 1, mean, sd);  // one value: 0, not 0/0
  EXPECT_EQ(mean, 10.5);
  EXPECT_EQ(sd, 0.0);
  // 0.3^2 / 3 = 0.03 exceeds the given sum of squares, so the variance comes out near -5e-8 and
  // its square root would be NaN.
  mean_and_sd(0.3, 0.0299999, 3, mean, sd);  // a variance below 0 by rounding
  EXPECT_EQ(sd, 0.0);
  EXPECT_FALSE(std::isnan(sd));
}

}  // namespace
}  // namespace zav::prep::data
