#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "prep/core/binary_input.h"
#include "prep/core/list_input.h"
#include "prep/data/data_files.h"
#include "prep/structures/element_file.h"
#include "test_util.h"

namespace zav::prep::data {
namespace {

using zav_test::ScratchDir;

struct Record {
  int status;
  std::vector<std::int64_t> ints;
  std::vector<double> reals;
};

// Reads every record of `text` with ni integers and nr reals, starting
// each record from the values of the previous one (as the buffers do).
std::vector<Record> read_all(const std::string& text, int ni, int nr) {
  ScratchDir dir;
  dir.write("d.txt", text);
  LineSource src;
  EXPECT_TRUE(src.open((dir / "d.txt").string()));
  ListRecordReader in(src);
  std::vector<Record> out;
  std::vector<std::int64_t> ints(ni, -1);
  std::vector<double> reals(nr, -1.0);
  for (;;) {
    const int s = in.read(ints.data(), ni, reals.data(), nr);
    out.push_back({s, ints, reals});
    if (s != kReadOk) break;
  }
  return out;
}

TEST(ListInput, SeparatorsLinesAndRecords) {
  // Commas, tabs and carriage returns separate values; a record continues
  // over lines and skips the rest of its last line.
  auto r = read_all("1, 2\t3 4.5 -1e3 junk\r\n\n5\n 6 7\n 8.25 ,9\n", 3, 2);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].ints, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(r[0].reals, (std::vector<double>{4.5, -1000.0}));
  EXPECT_EQ(r[1].ints, (std::vector<std::int64_t>{5, 6, 7}));
  EXPECT_EQ(r[1].reals, (std::vector<double>{8.25, 9.0}));
  EXPECT_EQ(r[2].status, kReadEnd);
}

TEST(ListInput, RepeatsNullsAndSlash) {
  auto r = read_all("3*7 2.5 ,,\n1,,2 / 99 99\n2* 4 1.5 2.5\n,5 6 7 8\n", 3, 2);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].ints, (std::vector<std::int64_t>{7, 7, 7}));
  EXPECT_EQ(r[0].reals, (std::vector<double>{2.5, -1.0}));  // trailing comma: one null
  // Null between commas keeps 7; "/" ends the read: reals unchanged.
  EXPECT_EQ(r[1].ints, (std::vector<std::int64_t>{1, 7, 2}));
  EXPECT_EQ(r[1].reals, (std::vector<double>{2.5, -1.0}));
  // "2*" is two nulls.
  EXPECT_EQ(r[2].ints, (std::vector<std::int64_t>{1, 7, 4}));
  EXPECT_EQ(r[2].reals, (std::vector<double>{1.5, 2.5}));
  // A comma first in a read is a null value.
  EXPECT_EQ(r[3].ints, (std::vector<std::int64_t>{1, 5, 6}));
  EXPECT_EQ(r[3].reals, (std::vector<double>{7.0, 8.0}));
  EXPECT_EQ(r[4].status, kReadEnd);
}

TEST(ListInput, NumberForms) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"1.5d2", 150.0},  {"1.5D-2", 0.015},   {"2.5q1", 25.0},      {"1.5+3", 1500.0},
               {"-2.5-1", -0.25}, {"+.5", 0.5},        {"5.", 5.0},          {"3", 3.0},
               {"1E40", 1e40},    {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL}};
  for (const auto& c : cases) {
    double v = 0;
    ASSERT_TRUE(parse_list_real(c.text, c.text + std::strlen(c.text), v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  double v = 0;
  for (const char* bad : {"1.5.3", "abc", "0x10", "1e", "+", "", "1,5"})
    EXPECT_FALSE(parse_list_real(bad, bad + std::strlen(bad), v)) << bad;
  const char* inf = "Infinity";
  ASSERT_TRUE(parse_list_real(inf, inf + 8, v));
  EXPECT_TRUE(std::isinf(v));
  const char* nan = "NaN";
  ASSERT_TRUE(parse_list_real(nan, nan + 3, v));
  EXPECT_TRUE(std::isnan(v));

  std::int64_t i = 0;
  for (auto [text, value] : std::vector<std::pair<const char*, std::int64_t>>{
           {"+17", 17},
           {"-3000000000", -3000000000LL},
           {"3000000000", 3000000000LL},
           {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
           {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()}}) {
    ASSERT_TRUE(parse_list_integer(text, text + std::strlen(text), i)) << text;
    EXPECT_EQ(i, value) << text;
  }
  for (const char* bad : {"1.0", "1e3", "x", "-", "12a"})
    EXPECT_FALSE(parse_list_integer(bad, bad + std::strlen(bad), i)) << bad;
}

TEST(ListInput, BadValueAndEndInsideRecord) {
  auto r = read_all("1 2 x\n", 3, 0);
  EXPECT_EQ(r.back().status, kReadBadValue);
  r = read_all("1 2 3 4\n5 6\n", 2, 2);  // the second record ends early: end of file
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].status, kReadEnd);
  r = read_all("1 2 3 4", 2, 2);  // no line feed after the last line
  EXPECT_EQ(r[0].status, kReadOk);
  EXPECT_EQ(r[0].reals, (std::vector<double>{3.0, 4.0}));
}

TEST(ListInput, LinesLongerThanTheBuffer) {
  std::string line;
  for (int i = 0; i < 300000; ++i) line += " 1";
  auto r = read_all("7" + line + "\n8 9\n", 1, 1);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].ints[0], 7);
  EXPECT_EQ(r[1].ints[0], 8);
  EXPECT_EQ(r[1].reals[0], 9.0);
}

TEST(ListInput, RepeatCountsOfSkippedValuesSaturate) {
  // The values left on a record's last line are counted only for the
  // report of a long line; repeat factors beyond an int make that count
  // saturate, never wrap.
  constexpr int kMax = std::numeric_limits<int>::max();
  struct Case {
    const char* text;
    int left;
  } cases[] = {{"1 2 3 4 5*6 7\n", 7},
               {"1 2 3 1073741824*5 1073741824*5 9\n", kMax - 3},
               {"1 2 3 99999999999999999999*5 2*\n", (1 << 30) + 2}};
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("d.txt", c.text);
    LineSource src;
    ASSERT_TRUE(src.open((dir / "d.txt").string()));
    ListRecordReader in(src);
    std::int64_t ints[2];
    double real = 0;
    ASSERT_EQ(in.read(ints, 2, &real, 1), kReadOk) << c.text;
    EXPECT_EQ(in.values_read(), 3) << c.text;
    EXPECT_EQ(in.values_left(), c.left) << c.text;
  }
}

TEST(ListInput, RelationshipFileWithHugeRepeatCounts) {
  // A text relationship file whose first line ends in repeat factors of
  // 4891469365 and 2146912010: the element reads, the rest of the line
  // is skipped, the next line holds the next element.
  std::string text = "1 0 000000 ";
  text += std::string(47, '0') + "4891469365*7130 1122 2012000:" + std::string(14, '0') +
          "614891  0 2011, 0 02146912010*\x1f" + "73 0  65*7130 0 112220 202012\n" +
          "410 13 24 2012\n";
  ScratchDir dir;
  dir.write("matrix", text);
  RunContext run("ZAV1    ");
  structures::StructureFileReader in(run);
  ASSERT_EQ(in.open((dir / "matrix").string(), structures::FileKind::Text), 0);
  std::int32_t a = -1, b = -1;
  double v = -1;
  ASSERT_EQ(in.read_element(a, b, v), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(v, 0.0);
  ASSERT_EQ(in.read_element(a, b, v), 0);
  EXPECT_EQ(a, 410);
  EXPECT_EQ(b, 13);
  EXPECT_EQ(v, 24.0);
  EXPECT_EQ(in.read_element(a, b, v), kReadEnd);
}

void write_bytes(const ScratchDir& dir, const std::string& name, const std::vector<char>& b) {
  std::ofstream(dir / name, std::ios::binary)
      .write(b.data(), static_cast<std::streamsize>(b.size()));
}
template <class T>
void put(std::vector<char>& b, T v) {
  const char* p = reinterpret_cast<const char*>(&v);
  b.insert(b.end(), p, p + sizeof(T));
}

TEST(BinaryInput, StreamAndSequentialRecords) {
  ScratchDir dir;
  std::vector<char> stream;
  for (int rec = 1; rec <= 2; ++rec) {
    put<std::int32_t>(stream, rec);
    put<std::int32_t>(stream, -rec);
    put<float>(stream, rec * 0.5f);
  }
  put<std::int32_t>(stream, 9);  // a partial record at the end: end of file
  write_bytes(dir, "d.BIN", stream);

  std::vector<char> seq;
  // Record 1: 12 bytes, of which the read takes 12; record 2: 16 bytes
  // (the rest skipped); record 3: split into two subrecords; record 4: too short.
  put<std::int32_t>(seq, 12);
  put<std::int32_t>(seq, 1);
  put<std::int32_t>(seq, -1);
  put<float>(seq, 0.5f);
  put<std::int32_t>(seq, 12);
  put<std::int32_t>(seq, 16);
  put<std::int32_t>(seq, 2);
  put<std::int32_t>(seq, -2);
  put<float>(seq, 1.0f);
  put<std::int32_t>(seq, 77);
  put<std::int32_t>(seq, 16);
  put<std::int32_t>(seq, -4);
  put<std::int32_t>(seq, 3);
  put<std::int32_t>(seq, -4);
  put<std::int32_t>(seq, 8);
  put<std::int32_t>(seq, -3);
  put<float>(seq, 1.5f);
  put<std::int32_t>(seq, -8);
  put<std::int32_t>(seq, 4);
  put<std::int32_t>(seq, 4);
  put<std::int32_t>(seq, 4);
  write_bytes(dir, "d.bin", seq);

  RecordBuffers r;
  r.allocate(2, 1);
  for (const char* name : {"d.BIN", "d.bin"}) {
    DataFiles files;
    ASSERT_EQ(files.open({(dir / name).string()}, 2), 0);
    std::vector<int> statuses;
    for (int rec = 1; rec <= 4; ++rec) {
      const int s = files.read(r, 2, 1);
      statuses.push_back(s);
      if (s != kReadOk) break;
      EXPECT_EQ(r.IINP(1), rec) << name;
      EXPECT_EQ(r.IINP(2), -rec) << name;
      EXPECT_EQ(r.FINP(1), rec * 0.5f) << name;
    }
    if (std::string(name) == "d.BIN") {
      EXPECT_EQ(statuses, (std::vector<int>{0, 0, kReadEnd}));
    } else {
      EXPECT_EQ(statuses, (std::vector<int>{0, 0, 0, kReadShortRecord}));
    }
    ASSERT_TRUE(files.rewind());
    ASSERT_EQ(files.read(r, 2, 1), kReadOk);
    EXPECT_EQ(r.IINP(1), 1);
  }
}

TEST(TextRecords, RangeReplacement) {
  RecordBuffers r;
  r.allocate(4, 3);
  r.l_IINP(1) = 3000000000LL;
  r.l_IINP(2) = -3000000000LL;
  r.l_IINP(3) = 2147483647;
  r.l_IINP(4) = -2147483648LL;
  r.L_FINP(1) = 1e40;
  r.L_FINP(2) = -3.4028234663852886e38;
  r.L_FINP(3) = 0.1;
  Array1<std::int32_t> ni_oor(5, 0, 0), nr_oor(3, 0);
  convert_text_record(r, 4, 3, -99.0f, ni_oor, nr_oor);
  EXPECT_EQ(r.IINP(0), 1);
  EXPECT_EQ(r.IINP(1), 0);
  EXPECT_EQ(r.IINP(2), 0);  // below the 4-byte range: counted, not wrapped
  EXPECT_EQ(r.IINP(3), 2147483647);
  EXPECT_EQ(r.IINP(4), -2147483647 - 1);
  EXPECT_EQ(ni_oor(1), 1);
  EXPECT_EQ(ni_oor(2), 1);
  EXPECT_EQ(ni_oor(3) + ni_oor(4) + ni_oor(0), 0);
  EXPECT_EQ(r.FINP(1), -99.0f);
  EXPECT_EQ(r.FINP(2), -3.4028234663852886e38f);
  EXPECT_EQ(r.FINP(3), static_cast<float>(0.1));
  EXPECT_EQ(nr_oor(1), 1);
  EXPECT_EQ(nr_oor(2) + nr_oor(3), 0);
  EXPECT_EQ(r.l_IINP(1), 0);  // a later null item keeps the replacement
}

}  // namespace
}  // namespace zav::prep::data
