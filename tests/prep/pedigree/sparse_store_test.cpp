// The row-linked accumulator: one element per symmetric pair, rows in
// ascending column order, growth of elements and rows, and the batch path
// that must give the values of the element-by-element path to the bit.
#include "prep/pedigree/sparse_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/child_output.h"
#include "store_fixture.h"

namespace {

using namespace zav::prep::pedigree;
using pedigree_test::OwnStore;

TEST(SparseStore, APairAndItsMirrorAreOneElementInTheLowerTriangle) {
  OwnStore s;
  SPARSE_ADD(s.store, 3, 5, 1.5);
  SPARSE_ADD(s.store, 5, 3, 0.25);
  EXPECT_EQ(s.count, 1);
  const auto m = s.elements();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.at({5, 3}), 1.75);
}

TEST(SparseStore, RowsStayInAscendingColumnOrder) {
  OwnStore s;
  for (int c : {4, 2, 3, 1, 4}) SPARSE_ADD(s.store, 9, c, 1.0);
  std::vector<int> cols;
  for (std::int32_t e = s.IFV(9); e != 0; e = s.IN(e)) cols.push_back(s.IV(e));
  EXPECT_EQ(cols, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(s.elements().at({9, 4}), 2.0);
}

TEST(SparseStore, SetReplacesAndCountsRepeatedPairsOnly) {
  OwnStore s;
  std::int32_t repeated = 0;
  SPARSE_SET(s.store, 2, 1, 3.0, repeated);
  EXPECT_EQ(repeated, 0);
  SPARSE_SET(s.store, 1, 2, 7.0, repeated);
  EXPECT_EQ(repeated, 1);
  EXPECT_EQ(s.elements().at({2, 1}), 7.0);
}

// A row number beyond the row table grows it even while few elements are
// held; many elements grow the element arrays.
TEST(SparseStore, GrowsForRowNumbersAndForElements) {
  OwnStore s(4);
  SPARSE_ADD(s.store, 100, 1, 1.0);
  EXPECT_GE(s.IFV.hi(), 100);
  for (int r = 1; r <= 40; ++r) SPARSE_ADD(s.store, r, r, 0.5);
  EXPECT_EQ(s.count, 41);
  bool ordered = false;
  const auto m = s.elements(&ordered);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(m.at({100, 1}), 1.0);
  EXPECT_EQ(m.at({40, 40}), 0.5);
}

TEST(SparseStore, BatchGivesTheValuesOfSingleAddsToTheBit) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<Contribution> first, second;
  for (int k = 0; k < 3000; ++k)
    first.push_back({1 + int(rng() % 60), 1 + int(rng() % 60), u(rng) / 3.0});
  for (int k = 0; k < 3000; ++k)
    second.push_back({1 + int(rng() % 80), 1 + int(rng() % 5), u(rng) / 7.0});
  OwnStore one(8), batch(8);
  for (const auto* v : {&first, &second}) {
    for (const Contribution& c : *v) SPARSE_ADD(one.store, c.i, c.j, c.v);
    sparse_add_batch(batch.store, *v);  // the second batch merges into existing rows
  }
  bool ordered = false;
  const auto a = one.elements(), b = batch.elements(&ordered);
  EXPECT_TRUE(ordered);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(batch.count, one.count);
  for (const auto& [pos, value] : a) {
    const double w = b.at(pos);
    EXPECT_EQ(std::memcmp(&value, &w, sizeof w), 0) << pos.first << "," << pos.second;
  }
}

TEST(SparseStoreDeath, AColumnBelowOneIsReported) {
  zav_test::ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir, OwnStore s; SPARSE_ADD(s.store, 0, 3, 1.0)),
              testing::ExitedWithCode(16), "");
  EXPECT_NE(dir.read("screen").find("element outside the relationship matrix"), std::string::npos);
}

}  // namespace
