/*
 * Checks how the store chooses its capacity, allocates its arrays, grows and resets. The estimate
 * functions are tested on plain numbers first, and the same rules then show up in the sizes that
 * MME_ALLOC and MME_GROW_FULL produce. The size argument of MME_ALLOC matters: 0 sets up a new
 * row-list store here, while a positive value resizes an existing one to exactly that many
 * elements and keeps its contents. Requests beyond the 4-byte element range must end the process
 * with code 16, so they run in a child whose screen output is read back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "mme/ll_insert.h"
#include "mme/mme_store.h"
#include "mme_test_support.h"

namespace {

using namespace zav::mme;
using zav_test::ScratchDir;

TEST(MmeSizeEstimate, SquareWrapsModulo2To32InSinglePrecision) {
  // The expected values are 0.005 of the wrapped square, cut to an integer: 100000 squared leaves
  // 1410065408 modulo 2^32, which gives 7050327, and 65536 squared leaves 0. Rounding in single
  // precision is why 65535 gives 21474180 and not 21474181.
  const struct {
    std::int32_t n, f;
  } cases[] = {{0, 0}, {10, 0}, {10000, 500000}, {65535, 21474180}, {65536, 0}, {100000, 7050327}};
  for (const auto& c : cases) EXPECT_EQ(mme_square_estimate(c.n), c.f) << c.n;
}

TEST(MmeSizeEstimate, EffectsCountBlocksOfTheirStructure) {
  EXPECT_EQ(mme_effect_estimate({"I", 2, 1000, 1000}), 3000);
  // A 2 x 2 block counts 3 elements as a triangle and 4 in full: 1000 x 3 for the triangles plus
  // (2500 - 1000) x 4 for the full blocks makes 9000.
  EXPECT_EQ(mme_effect_estimate({"PED", 2, 2500, 1000}), 9000);
  EXPECT_EQ(mme_effect_estimate({"I           ", 1, 7, 3}), 7);  // blank padded type
  MmeAllocInput in;
  in.random = {{"I", 2, 1000, 1000}, {"PED", 2, 2500, 1000}};
  EXPECT_EQ(mme_size_estimate(in, 10000, 0), 3000 + 9000 + 500000);
  // The third argument, 600000, takes the place of the 500000 that the square estimate gives for
  // 10000 equations.
  EXPECT_EQ(mme_size_estimate(in, 10000, 600000), 3000 + 9000 + 600000);
  // A sum past 2^31 is counted, not wrapped.
  in.random = {{"PED", 3, 400000000, 100000000}};
  EXPECT_EQ(mme_size_estimate(in, 10, 0), 6LL * 100000000 + 9LL * 300000000);
}

TEST(MmeSizeEstimate, GrowthRule) {
  // The larger of nze + 1000 and 1.1 x old wins: 6001 against 5500 here, and 2200000 against
  // 2001001 in the next case.
  EXPECT_EQ(mme_grown_capacity(5001, 5000), 6001);
  EXPECT_EQ(mme_grown_capacity(2000001, 2000000), 2200000);
  // 1.1 x old beyond the 4-byte range: the rule takes nze + 1000.
  EXPECT_EQ(mme_grown_capacity(2000000001, 2000000000), 2000001001);
  EXPECT_EQ(mme_grown_capacity(1900000001, 1900000000), 2090000000);
}

TEST(MmeStoreDeathTest, EstimateAtTheLimitStops) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV4V6");
                          MmeStore s;
                          s.neq = 10;
                          s.MAXZHZ = 2147483647;
                          MmeAllocInput in;
                          std::int32_t status = 0;
                          float mb = 0;
                          MME_ALLOC(run, s, in, 0, status, mb);
                        }),
              ::testing::ExitedWithCode(16), "");
  // The preset MAXZHZ is the largest 4-byte integer and no effect adds to it, so the limit value
  // itself is already refused.
  EXPECT_EQ(dir.read("screen"),
            " Problem to large\n"
            " No of elements in MME to large:            2147483647\n");
}

TEST(MmeStoreDeathTest, ElementCountPastTheFourByteRangeStops) {
  ScratchDir dir;
  EXPECT_EXIT(ZAV_CHILD(dir,
                        {
                          zav::RunContext run("ZAV4V6");
                          MmeStore s;
                          float mb = 0;
                          mme_test::make_store(run, s, 2, 10, mb);
                          s.nze =
                              2147483647;  // as if the store were full to the last 4-byte element
                          RowCursor cur = row_start(s, 2);
                          find_or_insert(s, 2, 1, 1.0, cur);
                        }),
              ::testing::ExitedWithCode(16), "");
  // Pair (2,1) is not in the list and needs a new element; its number is reported as 2147483648,
  // so the count must not wrap to a negative value before the test.
  EXPECT_NE(dir.read("screen").find(" No of elements in MME to large:            2147483648\n"),
            std::string::npos);
}

TEST(MmeStore, RowListFormPerTask) {
  zav::RunContext run("ZAV4V6");
  float mb = 0;
  std::int32_t status = -1;
  MmeStore s;
  s.neq = 20;
  s.NFIXEQ = 5;
  s.MAXZHZ = 40;
  MmeAllocInput in;
  in.ITASK = 11;
  in.IMETHOD = 8;
  in.NTRAIT = 2;
  in.random = {{"I", 1, 15, 15}};
  MME_ALLOC(run, s, in, 0, status, mb);
  EXPECT_EQ(status, 0);
  // The preset 40 is kept as the base and the random effect adds 15 x 1 elements.
  EXPECT_EQ(s.MAXZHZ, 55);
  EXPECT_EQ(s.ifirst.size(), 21);
  EXPECT_EQ(s.list_val.size(), 55);
  EXPECT_EQ(s.rhs.size(), 20);
  EXPECT_EQ(s.PEV.size(), 20);
  EXPECT_EQ(s.fixe_df.size(), 2);
  EXPECT_EQ(s.fixe_eq_trait.size(), 5);
  EXPECT_EQ(s.zhz_f.size(), 0);

  MmeStore z5;  // the iteration-on-data program keeps the fixed block only
  z5.neq = 20;
  z5.NFIXEQ = 10000;
  in.ITASK = 12;
  MME_ALLOC(run, z5, in, 0, status, mb);
  // The size follows from NFIXEQ = 10000, whose square estimate is 500000; neither neq = 20 nor
  // the random effect still in the input adds to it.
  EXPECT_EQ(z5.MAXZHZ, 500000);
  EXPECT_EQ(z5.rhs.size(), 0);
  EXPECT_EQ(z5.sol.size(), 0);
  EXPECT_EQ(z5.PEV.size(), 0);
  EXPECT_EQ(z5.fixe_df.size(), 0);
  EXPECT_EQ(z5.fixe_eq_trait.size(), 0);
}

TEST(MmeStore, DenseFormAndMegabytes) {
  zav::RunContext run("ZAV4V6");
  float mb = 1.0f;
  std::int32_t status = -1;
  MmeStore s;
  s.neq = 1024;  // zhz_f of 8 MB, every vector below 1 MB
  s.NFIXEQ = 3;
  MmeAllocInput in;
  in.IMETHOD = 42;
  in.NTRAIT = 1;
  MME_ALLOC(run, s, in, -1, status, mb);
  EXPECT_EQ(status, 0);
  // The count adds to the 1.0 passed in: 1024 x 1024 x 8 bytes are 8 MB, and the vectors below 1
  // MB leave the total unchanged.
  EXPECT_EQ(mb, 9.0f);
  EXPECT_EQ(s.zhz_f.rows(), 1024);
  EXPECT_EQ(s.ipiv.size(), 1024);
  EXPECT_EQ(s.PEV.size(), 1024);
  EXPECT_EQ(s.dsol.cols(), 1);
  EXPECT_EQ(s.l_eq_rest.size(), 1024);
  EXPECT_EQ(s.fixe_eq_trait.size(), 3);
  EXPECT_EQ(s.ifirst.size(), 0);
}

TEST(MmeStore, GrowthKeepsElementsAndZeroesTheRest) {
  zav::RunContext run("ZAV4V6");
  float mb = 0;
  MmeStore s;
  mme_test::make_store(run, s, 10, 250000, mb);  // three chunks of the scratch file
  for (std::int32_t e = 1; e <= 250000; ++e) {
    // Each array gets its own pattern, so a shifted chunk or two arrays exchanged during growth
    // would show up.
    s.inext(e) = e % 977;
    s.list_col(e) = -e;
    s.list_val(e) = 0.5 * e;
  }
  // Growth is requested with nze already counting the element that did not fit; 1.1 x 250000 =
  // 275000 exceeds 250001 + 1000.
  s.nze = 250001;
  MME_GROW_FULL(s);
  ASSERT_EQ(s.MAXZHZ, 275000);
  EXPECT_EQ(s.list_val.size(), 275000);
  bool same = true;
  for (std::int32_t e = 1; e <= 250000; ++e)
    same = same && s.inext(e) == e % 977 && s.list_col(e) == -e && s.list_val(e) == 0.5 * e;
  EXPECT_TRUE(same);
  bool zero = true;
  for (std::int32_t e = 250001; e <= 275000; ++e)
    zero = zero && s.inext(e) == 0 && s.list_col(e) == 0 && s.list_val(e) == 0.0;
  EXPECT_TRUE(zero);

  std::int32_t status = -1;
  MME_ALLOC(run, s, MmeAllocInput{}, 300001, status, mb);  // exact size
  EXPECT_EQ(status, 0);
  EXPECT_EQ(s.MAXZHZ, 300001);
  EXPECT_EQ(s.list_val(250000), 125000.0);
  EXPECT_EQ(s.list_col(300001), 0);
}

TEST(MmeStore, GrowthCountsMegabytes) {
  zav::RunContext run("ZAV4V6");
  float mb = 0;
  MmeStore s;
  mme_test::make_store(run, s, 1, 1 << 20, mb);  // 4 + 4 + 8 MB of element arrays
  EXPECT_EQ(mb, 16.0f);
  std::int32_t status = 0;
  MME_ALLOC(run, s, MmeAllocInput{}, 3 << 20, status, mb);
  // The total reflects the new size alone, 3 x 16 MB; the old arrays are not counted on top of it.
  EXPECT_EQ(mb, 48.0f);
}

TEST(MmeStore, ResetSetsUpTheEmptySystem) {
  zav::RunContext run("ZAV4V6");
  float mb = 0;
  MmeStore s;
  mme_test::make_store(run, s, 4, 12, mb);
  s.list_val(9) = 3.0;
  s.nze = 9;
  MME_RESET_LISTS(s);
  EXPECT_EQ(s.nze, 4);
  for (std::int32_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(s.ifirst(i), i);
    EXPECT_EQ(s.list_col(i), i);
    EXPECT_EQ(s.inext(i), 0);
  }
  EXPECT_EQ(s.list_val(9), 0.0);
  // The entry after the last row is cleared too; it only gets a meaning in the compressed rows, as
  // the end of row neq.
  EXPECT_EQ(s.ifirst(5), 0);
}

}  // namespace
