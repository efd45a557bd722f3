// Pedigree lines from the three kinds of file, and the two-key heap sort.
#include "prep/pedigree/pedigree_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <tuple>
#include <vector>

#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "prep/pedigree/heapsort_2key.h"
#include "test_util.h"

namespace {

using namespace zav::prep::pedigree;
using Line = std::array<std::int64_t, 4>;

// Collects lines until next() gives a status that is not ok. End of file and a bad line both end
// the loop, so a caller that must tell them apart passes error; lines read before the failure are
// still returned.
std::vector<Line> read_all(const std::string& path, PedigreeFileKind kind, int* error = nullptr) {
  PedigreeLines in;
  EXPECT_TRUE(in.open(path, kind).ok());
  std::vector<Line> out;
  Line l{};
  for (;;) {
    const auto st = in.next(l);
    if (!st.ok()) {
      if (error) *error = st.code;
      break;
    }
    out.push_back(l);
  }
  return out;
}

TEST(PedigreeInput, KindFollowsTheFormatAndTheUpperCaseEnding) {
  EXPECT_EQ(pedigree_file_kind(1, "ped.BIN"), PedigreeFileKind::Text);
  EXPECT_EQ(pedigree_file_kind(2, "ped.BIN   "), PedigreeFileKind::Stream);
  EXPECT_EQ(pedigree_file_kind(2, "ped.bin"), PedigreeFileKind::Records);
  EXPECT_EQ(pedigree_file_kind(0, "pedigree"), PedigreeFileKind::Records);
}

TEST(PedigreeInput, TextStreamAndRecordFilesGiveTheSameLines) {
  zav_test::ScratchDir dir;
  const std::vector<Line> want = {{10, 0, 0, 1990}, {11, 10, -3, 1991}, {12, 10, 11, 1995}};
  // The second line has commas and runs over a line break, so a pedigree line ends after its
  // fourth value, not at the newline; words after that value are skipped.
  dir.write("ped.txt", "10 0 0 1990\n11,10,-3\n  1991\n12 10 11 1995 extra words\n");
  {
    std::FILE* f = std::fopen((dir / "ped.BIN").c_str(), "wb");
    for (const Line& l : want)
      for (std::int64_t v : l) {
        // Four-byte values back to back with no record marks, 16 bytes a line.
        const auto x = static_cast<std::int32_t>(v);
        std::fwrite(&x, 4, 1, f);
      }
    std::fclose(f);
    zav::fio::open(70, {.file = (dir / "ped.rec").string(),
                        .status = zav::fio::Status::Replace,
                        .form = zav::fio::Form::Unformatted});
    for (const Line& l : want)
      zav::fio::write_record(70, static_cast<std::int32_t>(l[0]), static_cast<std::int32_t>(l[1]),
                             static_cast<std::int32_t>(l[2]), static_cast<std::int32_t>(l[3]));
    zav::fio::close(70);
  }
  EXPECT_EQ(read_all((dir / "ped.txt").string(), PedigreeFileKind::Text), want);
  EXPECT_EQ(read_all((dir / "ped.BIN").string(), PedigreeFileKind::Stream), want);
  EXPECT_EQ(read_all((dir / "ped.rec").string(), PedigreeFileKind::Records), want);
}

TEST(PedigreeInput, LargeTextValuesAndIncompleteOrBadLines) {
  zav_test::ScratchDir dir;
  // Above 2147483647, so the check passes only if text values are held in 64 bits.
  dir.write("big.txt", "3000000000 1 2 3\n");
  EXPECT_EQ(read_all((dir / "big.txt").string(), PedigreeFileKind::Text)[0][0], 3000000000LL);
  dir.write("bad.txt", "1 2 x 4\n");
  int code = 0;
  EXPECT_TRUE(read_all((dir / "bad.txt").string(), PedigreeFileKind::Text, &code).empty());
  EXPECT_GT(code, 0);
  // 20 bytes are one whole line of 16 and 4 bytes of a second. read_all sets code whenever it
  // returns, so the value left from bad.txt cannot satisfy the check below.
  dir.write("short.BIN", std::string(20, '\0'));
  const auto lines = read_all((dir / "short.BIN").string(), PedigreeFileKind::Stream, &code);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_GT(code, 0);
}

TEST(Heapsort2Key, SortsByTheFirstKeyThenTheSecondWithThePayload) {
  std::mt19937 rng(4);
  for (int n : {0, 1, 2, 3, 17, 200}) {
    zav::Array1<std::int32_t> k1(std::max(n, 1)), k2(std::max(n, 1)), p(std::max(n, 1));
    std::vector<std::tuple<int, int, int>> want;
    for (int i = 1; i <= n; ++i) {
      // Five values here and seven for k2 give at most 35 key pairs, so 200 elements must contain
      // ties.
      k1(i) = static_cast<int>(rng() % 5) - 2;
      k2(i) = -static_cast<int>(rng() % 7);
      p(i) = i * 7 + k1(i) * 1000 + k2(i);  // a payload unique to its keys
      want.emplace_back(k1(i), k2(i), p(i));
    }
    HEAPSORT_2KEY(n, k1, k2, p);
    std::vector<std::tuple<int, int, int>> got;
    for (int i = 1; i <= n; ++i) {
      if (i > 1) {
        ASSERT_TRUE(k1(i - 1) < k1(i) || (k1(i - 1) == k1(i) && k2(i - 1) <= k2(i)));
      }
      got.emplace_back(k1(i), k2(i), p(i));
    }
    // Equal key pairs may come out with their payloads in either order, so both lists are sorted
    // before comparing. The key order was checked above, because this sort hides it; what remains
    // is that no triple was lost or torn apart.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }
}

}  // namespace
