/*
 * Exercises unit-numbered stream files, in which values lie as raw bytes with no record markers.
 * Each test works in the directory the base fixture supplies, connects a unit through one shared
 * helper, and checks either the bytes on disk or the values read back. Positions are one-based
 * byte numbers. The last test takes single reads as the reference and holds batched reads to the
 * same values, status and final position.
 */
#include "common/fio/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fio_test_dir.h"

namespace fio = zav::fio;

namespace {

class Stream : public FioDirTest {
 protected:
  // A failed assertion returns only from this helper, so the calling test goes on to its next
  // statement.
  void open_stream(int unit, const char* name, fio::Status status) {
    ASSERT_TRUE(fio::open(unit, {.file = name,
                                 .status = status,
                                 .form = fio::Form::Unformatted,
                                 .access = fio::Access::Stream})
                    .ok());
  }
};

TEST_F(Stream, ElementsRoundTripAsRawBytes) {
  open_stream(52, "AINV1", fio::Status::Replace);
  for (std::int32_t r = 1; r <= 3; ++r) {
    ASSERT_TRUE(fio::write_stream(52, r, std::int32_t{1}, 0.5 * r).ok());
  }
  ASSERT_TRUE(fio::close(52).ok());
  const std::string bytes = dir_.read("AINV1");
  ASSERT_EQ(bytes.size(), 48u);  // three 16-byte elements, no markers
  std::int32_t r2 = 0;
  double v2 = 0;
  // Each element is a 4-byte r, a 4-byte 1 and an 8-byte double, so the second starts at offset 16
  // with r = 2, and its double, 0.5 * 2 = 1.0, is at offset 24.
  std::memcpy(&r2, bytes.data() + 16, 4);
  std::memcpy(&v2, bytes.data() + 24, 8);
  EXPECT_EQ(r2, 2);
  EXPECT_EQ(v2, 1.0);

  open_stream(52, "AINV1", fio::Status::Old);
  std::int32_t a = 0, b = 0;
  double v = 0;
  // The fourth read finds no bytes and ends the loop, so a and v still hold the third element, 3
  // and 1.5.
  int n = 0;
  while (fio::read_stream(52, a, b, v).ok()) ++n;
  EXPECT_EQ(n, 3);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(v, 1.5);
  // Position 17 is offset 16, the start of the second element. Reading 4 bytes from there leaves
  // the unit at 21, while the file size stays 48.
  ASSERT_TRUE(fio::seek_stream(52, 17).ok());
  ASSERT_TRUE(fio::read_stream(52, a).ok());
  EXPECT_EQ(a, 2);
  EXPECT_EQ(fio::stream_position(52), 21);
  EXPECT_EQ(fio::file_size(52), 48);
}

TEST_F(Stream, ArraysLogicalsAndAShortEnd) {
  open_stream(50, "RCDATA_I", fio::Status::Replace);
  const std::vector<std::int32_t> rec{5, 6, 7};
  ASSERT_TRUE(fio::write_stream(50, rec, true, std::string("xy")).ok());
  ASSERT_TRUE(fio::write_stream(50, std::int32_t{9}).ok());
  ASSERT_TRUE(fio::rewind(50).ok());
  // The sizes set here decide how many bytes the read takes, so they must match what was written.
  std::vector<std::int32_t> got(3);
  bool l = false;
  std::string s(2, ' ');
  ASSERT_TRUE(fio::read_stream(50, got, l, s).ok());
  EXPECT_EQ(got, rec);
  EXPECT_TRUE(l);
  EXPECT_EQ(s, "xy");
  EXPECT_EQ(fio::read_stream(50, got).code, fio::kEndOfFile);  // 4 of 12 bytes left
  // The failed read still delivers the one integer that was there.
  EXPECT_EQ(got[0], 9);
}

// Stream files opened without emptying keep the bytes after a shorter write.
TEST_F(Stream, OverwriteFromTheStartKeepsTheRestUnlessWrittenAnew) {
  dir_.write("p.bin", std::string(12, 'z'));
  open_stream(57, "p.bin", fio::Status::Unknown);
  // Only the first 4 of the 12 bytes are replaced.
  ASSERT_TRUE(fio::write_stream(57, std::int32_t{1}).ok());
  ASSERT_TRUE(fio::close(57).ok());
  EXPECT_EQ(dir_.read("p.bin").size(), 12u);

  ASSERT_TRUE(fio::open(57, {.file = "p.bin",
                             .status = fio::Status::Unknown,
                             .form = fio::Form::Unformatted,
                             .access = fio::Access::Stream,
                             .anew = true})
                  .ok());
  ASSERT_TRUE(fio::write_stream(57, std::int32_t{1}).ok());
  ASSERT_TRUE(fio::close(57).ok());
  EXPECT_EQ(dir_.read("p.bin").size(), 4u);
}

// Batched reads of records of three integers give what reading them one by
// one gives, the values, the failure, the records read whole before it and
// the position after it, in runs of every length, over files that end on a
// record and files cut inside one.
TEST_F(Stream, RecordsInBatchesReadAsOneByOne) {
  constexpr std::size_t per = 3, reads = 5;
  // With 12 bytes a record, 36 holds three whole records, 40 adds 4 bytes of a fourth, 60 holds
  // all five so that no read fails, and 0 fails at once.
  for (const std::size_t bytes :
       {std::size_t{36}, std::size_t{40}, std::size_t{60}, std::size_t{0}}) {
    std::string file(bytes, '\0');
    // Setting the low byte of each integer numbers them 1, 2, 3 and so on, up to 15 in the longest
    // file, so a misplaced value shows.
    for (std::size_t b = 0; b < bytes; b += 4) file[b] = static_cast<char>(b / 4 + 1);
    dir_.write("s.bin", file);
    std::vector<int> codes;
    std::vector<std::int32_t> values;
    std::int64_t end_position = 0;
    open_stream(20, "s.bin", fio::Status::Old);
    for (std::size_t r = 0; r < reads; ++r) {
      std::vector<std::int32_t> v(per, 0);
      const fio::IoStatus st = fio::read_stream(20, v);
      codes.push_back(st.code);
      // The values of a failing read are kept as well. In the 40-byte file the fourth record
      // begins with 10.
      values.insert(values.end(), v.begin(), v.end());
      if (!st.ok()) break;
    }
    end_position = fio::stream_position(20);
    ASSERT_TRUE(fio::close(20).ok());
    for (std::size_t run = 1; run <= reads; ++run) {
      std::vector<int> run_codes;
      std::vector<std::int32_t> run_values;
      open_stream(20, "s.bin", fio::Status::Old);
      while (run_codes.size() < reads) {
        // The last batch shrinks to what remains, so runs of 2 ask for 2, 2 and 1 records.
        const std::size_t n = std::min(run, reads - run_codes.size());
        std::vector<std::int32_t> v(n * per, 0);
        // No batch is larger than 5, so 99 cannot pass for a count the call has set.
        std::size_t done = 99;
        const fio::IoStatus st = fio::read_stream_records(20, n, v, done);
        ASSERT_EQ(st.ok(), done == n) << bytes;
        run_codes.insert(run_codes.end(), done, 0);
        // A failed batch leaves its partly read record at index done, so that record is compared
        // too.
        const std::size_t used = st.ok() ? done : done + 1;
        run_values.insert(run_values.end(), v.begin(),
                          v.begin() + static_cast<std::ptrdiff_t>(used * per));
        if (!st.ok()) {
          run_codes.push_back(st.code);
          break;
        }
      }
      EXPECT_EQ(fio::stream_position(20), end_position) << bytes << ", runs of " << run;
      ASSERT_TRUE(fio::close(20).ok());
      EXPECT_EQ(run_codes, codes) << bytes << ", runs of " << run;
      EXPECT_EQ(run_values, values) << bytes << ", runs of " << run;
    }
  }
  // Records of no values are read whole, any number of them.
  dir_.write("s.bin", "");
  open_stream(20, "s.bin", fio::Status::Old);
  std::vector<float> none;
  std::size_t done = 0;
  // The file is empty, yet seven records of zero values need no bytes and so meet no end of file.
  EXPECT_TRUE(fio::read_stream_records(20, 7, none, done).ok());
  EXPECT_EQ(done, 7u);
  ASSERT_TRUE(fio::close(20).ok());
}

}  // namespace
