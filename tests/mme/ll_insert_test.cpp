/*
 * Adds packed record blocks, square blocks, masked blocks and relationship rows to a small
 * linked-list store, then compares the lists with sums worked out by hand. A row's elements are
 * chained from ifirst through inext to 0, and element r is row r's diagonal, so diagonals are read
 * as list_val(r) and other elements through value_at. The fixture tests begin with make_store,
 * which leaves just those diagonals in place. The input that must stop the program runs in a child
 * process.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/child_output.h"
#include "mme/ll_insert.h"
#include "mme_test_support.h"

namespace {

using namespace zav::mme;
using zav_test::ScratchDir;

std::vector<std::int32_t> columns_of_row(const MmeStore& s, std::int32_t r) {
  std::vector<std::int32_t> c;
  for (std::int32_t e = s.ifirst(r); e != 0; e = s.inext(e)) c.push_back(s.list_col(e));
  return c;
}

// Returns -999.0 when the pair has no element, a value that no test here stores, so a missing
// element can be told from a stored zero.
double value_at(const MmeStore& s, std::int32_t r, std::int32_t c) {
  for (std::int32_t e = s.ifirst(r); e != 0; e = s.inext(e))
    if (s.list_col(e) == c) return s.list_val(e);
  return -999.0;
}

using LinkedInsert = mme_test::StoreTest;

TEST_F(LinkedInsert, RecordBlocksKeepRowsAscending) {
  mme_test::make_store(run, s, 8, 100, mb);
  const double a[] = {1, 2, 3};
  // The order 3, 1, 2 makes the insertion place elements both at the head of row 4 and between two
  // existing ones.
  for (const std::int32_t c : {3, 1, 2}) {
    const std::int32_t eq[] = {c, 4};
    lnkMatmm(s, eq, a, 2);
  }
  EXPECT_EQ(columns_of_row(s, 4), (std::vector<std::int32_t>{1, 2, 3, 4}));
  // The packed array is the lower triangle by rows, so each of the three calls adds a[2] = 3 to
  // diagonal 4.
  EXPECT_EQ(s.list_val(4), 9.0);
  EXPECT_EQ(value_at(s, 4, 2), 2.0);

  // Equal equation numbers: the off-diagonal pair lands once on the diagonal.
  const std::int32_t eq[] = {5, 5, 7};
  const double p[] = {1, 2, 3, 4, 5, 6};
  lnkMatmm(s, eq, p, 3);
  // The pairs among the first two entries give 1 + 2 + 3 = 6 on diagonal 5, and row 7 gets 4 + 5 =
  // 9 in column 5.
  EXPECT_EQ(s.list_val(5), 6.0);
  EXPECT_EQ(value_at(s, 7, 5), 9.0);
  EXPECT_EQ(s.list_val(7), 6.0);
  EXPECT_EQ(columns_of_row(s, 7), (std::vector<std::int32_t>{5, 7}));
  mme_test::expect_list_invariants(s);

  const std::int32_t nze = s.nze;
  const std::int32_t beyond[] = {99};
  lnkMatmm(s, beyond, p, 0);  // dim 0: nothing, not even the range test
  EXPECT_EQ(s.nze, nze);
}

TEST_F(LinkedInsert, FullStoreGrowsAndTheElementLandsBehindTheOldCapacity) {
  mme_test::make_store(run, s, 3, 4, mb);
  const std::int32_t eq[] = {1, 3};
  const double a[] = {1, 2, 3};
  lnkMatmm(s, eq, a, 2);
  ASSERT_EQ(s.nze, 4);
  ASSERT_EQ(s.MAXZHZ, 4);
  const std::int32_t eq2[] = {2, 3};
  lnkMatmm(s, eq2, a, 2);
  // Three diagonals and (3,1) fill the four places, so (3,2) becomes element 5 and the capacity
  // grows to 5 + 1000, which is more than 1.1 x 4.
  EXPECT_EQ(s.MAXZHZ, 1005);
  EXPECT_EQ(s.nze, 5);
  EXPECT_EQ(s.list_col(5), 2);
  EXPECT_EQ(columns_of_row(s, 3), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(LinkedInsert, Blocks) {
  mme_test::make_store(run, s, 6, 100, mb);
  // Diagonal block: the upper part of a non-symmetric block is never read.
  const double b[] = {1, 2, 3, 4};  // column-major: (1,1)=1 (2,1)=2 (1,2)=3 (2,2)=4
  LNK_ADD_BLOCK(s, 0, 0, 2, b);
  EXPECT_EQ(s.list_val(1), 1.0);
  EXPECT_EQ(s.list_val(2), 4.0);
  EXPECT_EQ(value_at(s, 2, 1), 2.0);
  EXPECT_EQ(columns_of_row(s, 1), (std::vector<std::int32_t>{1}));

  // Off-diagonal block: all four elements.
  LNK_ADD_BLOCK(s, 4, 0, 2, b);
  EXPECT_EQ(value_at(s, 5, 1), 1.0);
  EXPECT_EQ(value_at(s, 6, 1), 2.0);
  EXPECT_EQ(value_at(s, 5, 2), 3.0);
  EXPECT_EQ(value_at(s, 6, 2), 4.0);

  // All-true mask: the diagonal of a diagonal block only; nothing off the diagonal.
  const zav::Array1<std::uint8_t> all(4, 1);
  const std::int32_t nze = s.nze;
  LNK_ADD_BLOCK_MASKED(s, 2, 2, 2, b, all.data());
  // Diagonals 3 and 4 already exist and take their values despite the mask, so the count stays the
  // same.
  EXPECT_EQ(s.nze, nze);
  EXPECT_EQ(s.list_val(3), 1.0);
  EXPECT_EQ(s.list_val(4), 4.0);
  LNK_ADD_BLOCK_MASKED(s, 4, 2, 2, b, all.data());
  EXPECT_EQ(s.nze, nze);
  // A partial mask skips only its elements.
  const std::uint8_t some[] = {0, 1, 0, 0};  // skips (2,1)
  LNK_ADD_BLOCK_MASKED(s, 4, 2, 2, b, some);
  EXPECT_EQ(value_at(s, 5, 3), 1.0);
  EXPECT_EQ(value_at(s, 6, 3), -999.0);
  EXPECT_EQ(value_at(s, 6, 4), 4.0);
  mme_test::expect_list_invariants(s);
}

TEST_F(LinkedInsert, RelationshipRowBlocks) {
  mme_test::make_store(run, s, 12, 100, mb);
  zav::Array2<double> gif(2, 2);
  gif(1, 1) = 2;
  gif(2, 1) = gif(1, 2) = -1;
  gif(2, 2) = 3;
  // The row already holds an element between its blocks.
  const double one[] = {7.0};
  LNK_ADD_BLOCK(s, 8, 4, 1, one);  // row 9, column 5
  const std::int32_t nze = s.nze;
  const std::int32_t off[] = {0, 6, 8};  // levels 1, 4, 5 of an effect at offset 0
  const double val[] = {0.5, -1.0, 2.0};
  // The last offset, 8, also gives the target rows 9 and 10. Each block is gif times its val, so
  // (10,1) = 0.5 x -1 = -0.5 and diagonal 10 = 2 x 3 = 6.
  LNK_ADD_GBLOCK(s, gif, 3, off, val);
  // 11 values (two full blocks and one lower triangle); the two diagonals exist.
  EXPECT_EQ(s.nze - nze, 9);
  EXPECT_EQ(columns_of_row(s, 9), (std::vector<std::int32_t>{1, 2, 5, 7, 8, 9}));
  EXPECT_EQ(columns_of_row(s, 10), (std::vector<std::int32_t>{1, 2, 7, 8, 9, 10}));
  EXPECT_EQ(value_at(s, 10, 1), -0.5);
  EXPECT_EQ(value_at(s, 9, 8), 1.0);
  EXPECT_EQ(value_at(s, 9, 5), 7.0);
  EXPECT_EQ(value_at(s, 10, 9), -2.0);
  EXPECT_EQ(s.list_val(9), 4.0);
  EXPECT_EQ(s.list_val(10), 6.0);

  const std::int32_t own[] = {2};
  const double v[] = {1.0};
  LNK_ADD_GBLOCK(s, gif, 1, own, v);  // count 1: the row's own lower triangle
  EXPECT_EQ(s.list_val(3), 2.0);
  EXPECT_EQ(value_at(s, 4, 3), -1.0);
  EXPECT_EQ(s.list_val(4), 3.0);
  mme_test::expect_list_invariants(s);
}

// Equation 7 exceeds the order 6, so the insertion must end the process; the store is therefore
// built inside the child.
void insert_beyond_the_system() {
  zav::RunContext run("ZAV4V6");
  float mb = 0;
  MmeStore s;
  mme_test::make_store(run, s, 6, 20, mb);
  const std::int32_t eq[] = {2, 7};
  const double a[] = {1, 1, 1};
  lnkMatmm(s, eq, a, 2);
}

TEST(LinkedInsertDeathTest, EquationBeyondTheSystemStops) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir, insert_beyond_the_system()), ::testing::ExitedWithCode(16), "");
  EXPECT_EQ(dir.read("screen"),
            " lnkMatmm-Error:\n"
            " neq=           6  maxval(eqno(1:dim))=           7\n");
}

}  // namespace
