/*
 * Exercises unformatted record files, where each record lies between two 4-byte length markers.
 * The tests build the expected bytes with small helpers, compare them with what the library wrote,
 * and read them back through single reads, piecewise readers or batches. The subrecord limit is
 * state shared by the whole library, so the fixture puts it back after each test. Damaged and
 * short records are covered too, with the status they give and the place where the next read
 * starts.
 */
#include "common/fio/unformatted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/memory/array1.h"
#include "fio_test_dir.h"

namespace fio = zav::fio;

namespace {

// Little-endian bytes of a 4-byte integer, as the expected files are built.
std::string le32(std::int32_t v) {
  std::string s(4, '\0');
  // Going through the unsigned type keeps the shifts well defined for negative values: -2 gives
  // the bytes fe ff ff ff.
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i)
    s[static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xff);
  return s;
}
// The same scheme over eight bytes. For 1 << 40 only the sixth byte is set, to 1.
std::string le64(std::int64_t v) {
  std::string s(8, '\0');
  const auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i)
    s[static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xff);
  return s;
}
// Copies the object as it lies in memory, so unlike the two helpers above the result follows the
// machine's byte order. T must be trivially copyable.
template <class T>
std::string raw(T v) {
  std::string s(sizeof(T), '\0');
  std::memcpy(s.data(), &v, sizeof(T));
  return s;
}

// Lets a test lower the subrecord limit without undoing it on every path.
class Unformatted : public FioDirTest {
 protected:
  // Runs even after a fatal assertion, so a lowered limit cannot leak into the next test.
  void TearDown() override {
    fio::set_subrecord_limit(fio::kDefaultSubrecordLimit);
    FioDirTest::TearDown();
  }
  // Leaves the access unset, which gives files made of marked records. Tests may rewind the unit
  // and read from it without opening it again.
  void open_new(int unit, const char* name) {
    ASSERT_TRUE(
        fio::open(unit,
                  {.file = name, .status = fio::Status::Replace, .form = fio::Form::Unformatted})
            .ok());
  }
  void open_old(int unit, const char* name) {
    ASSERT_TRUE(
        fio::open(unit, {.file = name, .status = fio::Status::Old, .form = fio::Form::Unformatted})
            .ok());
  }
};

TEST_F(Unformatted, EveryItemKindRoundTripsWithTheDocumentedBytes) {
  open_new(53, "MODINF");
  const std::int32_t i4 = -2;
  const std::int64_t i8 = 1LL << 40;
  const float r4 = 1.5f;
  const double r8 = -0.25;
  const std::vector<std::int32_t> arr{1, 2, 3};
  zav::Array2<double> m(2, 2, 0.0);
  // Indices start at 1, so this is row 2 of column 1, the second element in column-major order.
  m(2, 1) = 7.0;
  // The items take 4 + 8 + 4 + 8 + 4 + 4 + 4 + 12 = 48 bytes, the value in both markers. The text
  // is padded to four characters, and a logical takes four bytes, -1 for true and 0 for false.
  ASSERT_TRUE(fio::write_record(53, i4, i8, r4, r8, fio::fixed("ab", 4), true, false, arr).ok());
  ASSERT_TRUE(fio::write_record(53, m).ok());
  ASSERT_TRUE(fio::write_record(53).ok());  // an empty record
  ASSERT_TRUE(fio::close(53).ok());

  const std::string payload = le32(-2) + le64(1LL << 40) + raw(1.5f) + raw(-0.25) + "ab  " +
                              le32(-1) + le32(0) + le32(1) + le32(2) + le32(3);
  const std::string mat = raw(0.0) + raw(7.0) + raw(0.0) + raw(0.0);  // column-major
  // The record without items is still present on disk as two zero markers with nothing between
  // them.
  EXPECT_EQ(dir_.read("MODINF"),
            le32(48) + payload + le32(48) + le32(32) + mat + le32(32) + le32(0) + le32(0));

  open_old(53, "MODINF");
  std::int32_t j4 = 0;
  std::int64_t j8 = 0;
  float s4 = 0;
  double s8 = 0;
  std::string text;
  // Both start at the opposite of the expected value, so a read that left them alone would be
  // noticed.
  bool t = false, f = true;
  std::vector<std::int32_t> back(3);
  ASSERT_TRUE(fio::read_record(53, j4, j8, s4, s8, fio::fixed(text, 4), t, f, back).ok());
  EXPECT_EQ(j4, i4);
  EXPECT_EQ(j8, i8);
  EXPECT_EQ(s4, r4);
  EXPECT_EQ(s8, r8);
  EXPECT_EQ(text, "ab  ");
  EXPECT_TRUE(t);
  EXPECT_FALSE(f);
  EXPECT_EQ(back, arr);
  zav::Array2<double> m2(2, 2, 0.0);
  ASSERT_TRUE(fio::read_record(53, m2).ok());
  EXPECT_EQ(m2(2, 1), 7.0);
  // Reading no items consumes the empty record. Only the read after it meets the end of the file.
  EXPECT_TRUE(fio::read_record(53).ok());
  EXPECT_EQ(fio::read_record(53, j4).code, fio::kEndOfFile);
}

TEST_F(Unformatted, LogicalsAreReadByTheirLowestBit) {
  open_new(20, "l.bin");
  // In binary the low bits of 2, 3 and -1 are 0, 1 and 1, so 2 reads as false although it is not
  // zero.
  ASSERT_TRUE(fio::write_record(20, std::int32_t{2}, std::int32_t{3}, std::int32_t{-1}).ok());
  ASSERT_TRUE(fio::rewind(20).ok());
  bool a = true, b = false;
  // The logicals wrapper reads four-byte logicals into one-byte elements and stores 1 for true,
  // not the -1 in the file.
  std::vector<std::int8_t> c(1, 0);
  ASSERT_TRUE(fio::read_record(20, a, b, fio::logicals(c)).ok());
  EXPECT_FALSE(a);
  EXPECT_TRUE(b);
  EXPECT_EQ(c[0], 1);
}

TEST_F(Unformatted, ReadingPastTheRecordFailsAndFewerSkipsTheRest) {
  open_new(20, "r.bin");
  ASSERT_TRUE(fio::write_record(20, std::int32_t{1}, std::int32_t{2}).ok());
  ASSERT_TRUE(fio::write_record(20, std::int32_t{3}, std::int32_t{4}, std::int32_t{5}).ok());
  ASSERT_TRUE(fio::write_record(20, std::int32_t{6}).ok());
  ASSERT_TRUE(fio::rewind(20).ok());
  std::int32_t a = 0, b = 0, c = 0;
  // Twelve bytes are asked of an 8-byte record. The first two values arrive before the failure,
  // and the record counts as consumed, so the next read starts at the second one.
  fio::IoStatus st = fio::read_record(20, a, b, c);
  EXPECT_EQ(st.code, fio::kShortRecord);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_TRUE(fio::read_record(20, a).ok());  // the next record, rest skipped
  EXPECT_EQ(a, 3);
  EXPECT_TRUE(fio::read_record(20, a).ok());
  EXPECT_EQ(a, 6);
  std::vector<double> too_long(2);
  ASSERT_TRUE(fio::rewind(20).ok());
  EXPECT_EQ(fio::read_record(20, too_long).code, fio::kShortRecord);  // 8 of 16 bytes
}

TEST_F(Unformatted, RecordReaderTakesCountsBeforeTheirArrays) {
  open_new(20, "c.bin");
  const std::vector<std::int32_t> lev{4, 5, 6};
  ASSERT_TRUE(fio::write_record(20, std::int32_t{3}, lev, 2.5).ok());
  {
    // The pieces given to the writer form one record, here 4 + 8 = 12 bytes, which finish
    // completes. The block ends the writer's life before the unit is rewound.
    fio::RecordWriter w(20);
    w(std::int32_t{2});
    w(std::vector<float>{1.0f, 2.0f});
    ASSERT_TRUE(w.finish().ok());
  }
  ASSERT_TRUE(fio::rewind(20).ok());
  std::int32_t n = 0;
  fio::RecordReader r(20);
  // The count has to be read first, because the array is sized from it before the same record is
  // read further.
  r(n);
  std::vector<std::int32_t> got(static_cast<std::size_t>(n));
  double tail = 0;
  r(got, tail);
  // Finishing ends the first record, so the plain read below starts at the second.
  EXPECT_TRUE(r.finish().ok());
  EXPECT_EQ(got, lev);
  EXPECT_EQ(tail, 2.5);
  std::vector<float> f(2);
  ASSERT_TRUE(fio::read_record(20, n, f).ok());
  EXPECT_EQ(n, 2);
  EXPECT_EQ(f, (std::vector<float>{1.0f, 2.0f}));
}

// A small subrecord limit stands for the 2,147,483,639 bytes of real files.
TEST_F(Unformatted, LongRecordsAreSplitIntoMarkedSubrecords) {
  // Eight bytes hold two integers, so a few values are enough to reach each kind of split.
  fio::set_subrecord_limit(8);
  open_new(20, "s.bin");
  const std::vector<std::int32_t> five{1, 2, 3, 4, 5};  // 20 bytes: 8 + 8 + 4
  const std::vector<std::int32_t> two{7, 8};            // 8 bytes: one subrecord
  const std::vector<std::int32_t> four{9, 10, 11, 12};  // 16 bytes: 8 + 8
  ASSERT_TRUE(fio::write_record(20, five).ok());
  ASSERT_TRUE(fio::write_record(20, two).ok());
  ASSERT_TRUE(fio::write_record(20, four).ok());
  ASSERT_TRUE(fio::close(20).ok());
  // The absolute value of a marker is the length of its own subrecord, never of the whole record.
  // The sign of the leading marker tells whether more follows, that of the trailing one whether
  // something came before.
  const std::string expected =
      le32(-8) + le32(1) + le32(2) + le32(8) +   // first: more follows
      le32(-8) + le32(3) + le32(4) + le32(-8) +  // middle: continues, more follows
      le32(4) + le32(5) + le32(-4) +             // last: continues
      le32(8) + le32(7) + le32(8) + le32(8) +    // fits: plain
      le32(-8) + le32(9) + le32(10) + le32(8) + le32(8) + le32(11) + le32(12) + le32(-8);
  EXPECT_EQ(dir_.read("s.bin"), expected);

  fio::set_subrecord_limit(fio::kDefaultSubrecordLimit);  // the reader needs no limit
  open_old(20, "s.bin");
  std::vector<std::int32_t> a(5), b(2), c(4);
  ASSERT_TRUE(fio::read_record(20, a).ok());
  ASSERT_TRUE(fio::read_record(20, b).ok());
  // One integer takes 4 of the 16 bytes. The other 4 of that subrecord and the whole second one
  // must be passed over to reach the end of the record.
  std::int32_t first = 0;
  ASSERT_TRUE(fio::read_record(20, first).ok());  // the rest over a subrecord end skipped
  EXPECT_EQ(a, five);
  EXPECT_EQ(b, two);
  EXPECT_EQ(first, 9);
  EXPECT_EQ(fio::read_record(20, first).code, fio::kEndOfFile);

  // Back over the split record and read it whole.
  ASSERT_TRUE(fio::backspace(20).ok());
  // The failed read above left the unit past the end of the file. The first step back undoes only
  // that, and this one crosses the whole split record, both subrecords at once.
  ASSERT_TRUE(fio::backspace(20).ok());
  ASSERT_TRUE(fio::read_record(20, c).ok());
  EXPECT_EQ(c, four);
  // No end of file was met this time, so the three steps cross three records and reach the start
  // of the file.
  ASSERT_TRUE(fio::backspace(20).ok());
  ASSERT_TRUE(fio::backspace(20).ok());
  ASSERT_TRUE(fio::backspace(20).ok());
  ASSERT_TRUE(fio::read_record(20, a).ok());
  EXPECT_EQ(a, five);
}

TEST_F(Unformatted, MismatchedMarkersAreReported) {
  // The data is whole, but the trailing marker says 5 where the leading one says 4.
  dir_.write("bad.bin", le32(4) + le32(1) + le32(5));
  open_old(20, "bad.bin");
  std::int32_t a = 0;
  EXPECT_EQ(fio::read_record(20, a).code, fio::kCorruptFile);
  // The marker promises 8 bytes and only 4 follow. A file that ends inside a record is corrupt,
  // not at its end.
  dir_.write("cut.bin", le32(8) + le32(1));
  open_old(21, "cut.bin");
  std::vector<std::int32_t> two(2);
  EXPECT_EQ(fio::read_record(21, two).code, fio::kCorruptFile);
}

TEST_F(Unformatted, FormMustMatchTheUnit) {
  // Without a form the unit is opened as formatted, so an unformatted write to it is refused.
  ASSERT_TRUE(fio::open(20, {.file = "t.txt", .status = fio::Status::Replace}).ok());
  EXPECT_EQ(fio::write_record(20, 1).code, fio::kOptionConflict);
}

}  // namespace

// Integer records read one at a time and in runs: each record gives the
// status and the values stored here, in runs of any length, and reading
// goes on after a failed record where a single read leaves the file. A
// record that fails keeps the values read before the failure.
TEST_F(Unformatted, RunsOfIntegerRecordsReadAsSingleReadsDo) {
  // Builds one unsplit record: the payload between two equal markers.
  const auto rec = [](std::vector<std::int32_t> v) {
    std::string s;
    for (std::int32_t x : v) s += le32(x);
    return le32(static_cast<std::int32_t>(s.size())) + s +
           le32(static_cast<std::int32_t>(s.size()));
  };
  const std::string good = rec({1, 2, 3}) + rec({4, 5, 6});
  // One record in two subrecords: [-8 7 8 -8] [+4 9 -4].
  const std::string split = le32(-8) + le32(7) + le32(8) + le32(-8) + le32(4) + le32(9) + le32(-4);
  constexpr int ok = fio::kOk, eof = fio::kEndOfFile, shrt = fio::kShortRecord,
                bad = fio::kCorruptFile;
  // The first two records are always 1 2 3 and 4 5 6, read whole.
  const struct {
    const char* name;
    std::string bytes;
    // A read at the end of the file has a status of its own, so a file with three records still
    // lists four codes.
    std::vector<int> codes;            // of reads 3 to 6
    // Three values for each read. Those a failed read did not reach stay zero, as in 7, 8, 0 for
    // the short record.
    std::vector<std::int32_t> values;  // of reads 3 to 6, from zeros
  } files[] = {
      {"whole", good + rec({7, 8, 9}), {ok, eof, eof, eof}, {7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"short record",
       good + rec({7, 8}) + rec({10, 11, 12}),
       {shrt, ok, eof, eof},
       {7, 8, 0, 10, 11, 12, 0, 0, 0, 0, 0, 0}},
      {"longer record",
       good + rec({7, 8, 9, 99}) + rec({10, 11, 12}),
       {ok, ok, eof, eof},
       {7, 8, 9, 10, 11, 12, 0, 0, 0, 0, 0, 0}},
      {"subrecords",
       good + split + rec({10, 11, 12}),
       {ok, ok, eof, eof},
       {7, 8, 9, 10, 11, 12, 0, 0, 0, 0, 0, 0}},
      {"cut in the data",
       good + le32(12) + le32(7) + le32(8),
       {bad, eof, eof, eof},
       {7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"cut in the marker",
       good + le32(12).substr(0, 2),
       {bad, eof, eof, eof},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"wrong trailing marker",
       good + le32(12) + le32(7) + le32(8) + le32(9) + le32(16),
       {bad, eof, eof, eof},
       {7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // Six reads go past the end of each file, so the tests also see that the end of file is reported
  // again and again.
  constexpr std::size_t per = 3, reads = 6;
  for (const auto& f : files) {
    dir_.write("t.bin", f.bytes);
    std::vector<int> codes = {ok, ok};
    codes.insert(codes.end(), f.codes.begin(), f.codes.end());
    std::vector<std::int32_t> values = {1, 2, 3, 4, 5, 6};
    values.insert(values.end(), f.values.begin(), f.values.end());
    // Each read alone.
    std::vector<int> single_codes;
    std::vector<std::int32_t> single_values;
    open_old(20, "t.bin");
    for (std::size_t r = 0; r < reads; ++r) {
      // A fresh zeroed vector for each read keeps values of the previous record from showing up in
      // a failed one.
      std::vector<std::int32_t> v(per, 0);
      single_codes.push_back(fio::read_record(20, v).code);
      single_values.insert(single_values.end(), v.begin(), v.end());
    }
    ASSERT_TRUE(fio::close(20).ok());
    EXPECT_EQ(single_codes, codes) << f.name;
    EXPECT_EQ(single_values, values) << f.name;
    // Runs of 6 on the whole file first give three records and an end of file, which makes four
    // codes. Batches of 2 and then 1 follow, each failing at once, for six codes in all.
    for (const std::size_t run : {std::size_t{1}, std::size_t{2}, reads}) {
      std::vector<int> run_codes;
      std::vector<std::int32_t> run_values;
      open_old(20, "t.bin");
      // Each pass adds at least one code, either for a whole record or for the failure, so the
      // loop ends even at the end of the file.
      while (run_codes.size() < reads) {
        const std::size_t n = std::min(run, reads - run_codes.size());
        std::vector<std::int32_t> v(n * per, 0);
        std::size_t done = 99;
        const fio::IoStatus st = fio::read_int_records(20, per, v, done);
        // Keeps the slice of v taken below within its n * per values.
        ASSERT_LE(done, n);
        ASSERT_EQ(st.ok(), done == n) << f.name;
        run_codes.insert(run_codes.end(), done, 0);
        if (!st.ok()) run_codes.push_back(st.code);
        // The failed record lies right after the whole ones and is compared too. For the short
        // record in runs of 2, the second batch gives done = 0, one code and the values 7, 8, 0.
        const std::size_t used = st.ok() ? done : done + 1;
        run_values.insert(run_values.end(), v.begin(),
                          v.begin() + static_cast<std::ptrdiff_t>(used * per));
      }
      ASSERT_TRUE(fio::close(20).ok());
      EXPECT_EQ(run_codes, codes) << f.name << ", runs of " << run;
      EXPECT_EQ(run_values, values) << f.name << ", runs of " << run;
    }
  }
}
