// RANMAR: seeding, draws, the published test values of the generator, and
// the 812-byte state record written and read back through the file layer.
#include "common/random/ranmar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "random_test_support.h"
#include "test_util.h"

namespace {

using zav::Array1;
using zav::random::Ranmar;
using zav::random::RanmarState;

// Drives Ranmar objects through seeding, drawing, saving, printing and the exchange of their state
// with unformatted files. The state is a table of 97 lagged values, two indices into it, the
// constants C, CD and CM, and a flag that tells whether it was seeded. RMARIN or a read of a
// seeded record has to come before any draw, and RANMAR_SAVE before the saved copy is of use. The
// record tests write through one unit, close it, then inspect the bytes or read them into a second
// object and compare the streams. Refusals end the process with code 16 and are therefore observed
// in a child process.
TEST(Ranmar, SeedingSetsTheFixedFieldsAndA24BitLagTable) {
  for (const auto& [ij, kl] :
       std::vector<std::pair<int, int>>{{0, 0}, {31328, 30081}, {1802, 9373}}) {
    Ranmar r;
    r.RMARIN(ij, kl);
    const RanmarState& s = r.state();
    EXPECT_EQ(s.i97, 97);
    EXPECT_EQ(s.j97, 33);
    EXPECT_EQ(s.c, 362436.0 / 16777216.0);
    EXPECT_EQ(s.c, 0.021602869033813477);
    EXPECT_EQ(s.cd, 0.45623308420181274);
    EXPECT_EQ(s.cm, 0.9999998211860657);
    EXPECT_TRUE(s.test);
    bool all_zero = true;
    for (int k = 1; k <= 97; ++k) {
      const double scaled = s.u(k) * 16777216.0;
      // A value with at most 24 binary places becomes a whole number when multiplied by 2^24 =
      // 16777216, and the product is exact, so comparing with floor is a strict test.
      EXPECT_EQ(scaled, std::floor(scaled)) << k;
      EXPECT_GE(s.u(k), 0.0);
      EXPECT_LE(s.u(k), 1.0 - std::ldexp(1.0, -24));
      all_zero = all_zero && s.u(k) == 0.0;
    }
    // A table of zeros would satisfy each check in the loop above, so it is ruled out separately.
    EXPECT_FALSE(all_zero);
  }
}

// Marsaglia and Zaman's test of the generator: after seeding with 1802 and
// 9373 and 20000 draws, the next six draws times 2^24 are these integers.
TEST(Ranmar, ReproducesThePublishedTestSequence) {
  Ranmar r;
  r.RMARIN(1802, 9373);
  Array1<double> v(20000);
  r.RANMAR(v, 20000);
  const double expected[6] = {6533892.0, 14220222.0, 7275067.0, 6172232.0, 8354498.0, 10633180.0};
  // 4096 * 4096 is 2^24, and scaling by a power of two does not round, so the draws can be
  // compared for equality.
  for (double e : expected) EXPECT_EQ(r.RANMAR1() * 4096.0 * 4096.0, e);
}

TEST(Ranmar, VectorSingleAndNextDrawsAreOneStream) {
  Ranmar a, b;
  a.RMARIN(12, 34);
  b.RMARIN(12, 34);
  Array1<double> v(50, -1.0);
  a.RANMAR(v, 50);
  for (int k = 1; k <= 50; ++k) {
    double x = 0.0;
    // Odd steps take the returned value and even steps the output argument, so both single forms
    // must advance the same state as the vector call.
    if (k % 2) {
      x = b.RANMAR1();
    } else {
      b.RANMAR_NEXT(x);
    }
    EXPECT_EQ(v(k), x) << k;
    EXPECT_GT(x, 0.0);
    EXPECT_LT(x, 1.0);
  }
  // A length below 1 leaves the vector and the stream alone.
  Array1<double> w(3, 7.0);
  const RanmarState before = a.state();
  a.RANMAR(w, 0);
  EXPECT_EQ(w(1), 7.0);
  EXPECT_EQ(a.state().i97, before.i97);
  EXPECT_EQ(a.state().c, before.c);
  // The two fields above cover part of the state; equal next draws show that both streams are
  // still in step.
  EXPECT_EQ(a.RANMAR1(), b.RANMAR1());
}

TEST(Ranmar, AZeroResultIsDiscardedAndEveryAttemptAdvancesTheIndices) {
  Ranmar r;
  r.RMARIN(1, 1);
  // A reference, not a copy: the assignments below change the generator itself.
  RanmarState& s = r.state();
  // First attempt: uni = U(97) - U(33) = 0.25, C - CD = 0.25, so 0.
  s.u(97) = 0.5;
  s.u(33) = 0.25;
  s.c = s.cd + 0.25;
  const double x = r.RANMAR1();
  EXPECT_NE(x, 0.0);
  // Two attempts were made, the discarded one and the one that gave x, so the indices went from 97
  // and 33 down to 95 and 31.
  EXPECT_EQ(s.i97, 95);
  EXPECT_EQ(s.j97, 31);
  // The discarded attempt still stored its difference 0.5 - 0.25 in the table.
  EXPECT_EQ(s.u(97), 0.25);
  // After 97 attempts in all the indices are back where they started.
  for (int k = 0; k < 95; ++k) r.RANMAR1();
  EXPECT_EQ(s.i97, 97);
  EXPECT_EQ(s.j97, 33);
}

TEST(RanmarDeathTest, SeedsOutOfRangeAndUnseededDrawsEndTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* both =
      "The first random number seed must have a value between 0 and 31328\n"
      " The second seed must have a value between 0 and 30081";
  // Each pair lies one step outside a single limit while the other seed is valid; the same message
  // names both ranges.
  for (const auto& [ij, kl] :
       std::vector<std::pair<int, int>>{{-1, 0}, {31329, 0}, {0, -1}, {0, 30082}}) {
    Ranmar r;
    EXPECT_EXIT((random_test::to_stderr(), r.RMARIN(ij, kl)), testing::ExitedWithCode(16), both);
  }
  // The expected text is a regular expression, hence the escaped parentheses.
  const char* unseeded = "\n Call the init routine \\(RMARIN\\) before calling RANMAR\n";
  Ranmar r;
  Array1<double> v(1);
  EXPECT_EXIT((random_test::to_stderr(), r.RANMAR1()), testing::ExitedWithCode(16), unseeded);
  // The vector form tests the seeding before it looks at the length.
  EXPECT_EXIT((random_test::to_stderr(), r.RANMAR(v, 0)), testing::ExitedWithCode(16), unseeded);
}

std::vector<unsigned char> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class T>
T at(const std::vector<unsigned char>& b, std::size_t offset) {
  // memcpy is used because the doubles follow a 4-byte marker and need not be aligned. The caller
  // must make sure that offset + sizeof(T) lies within b.
  T v;
  std::memcpy(&v, b.data() + offset, sizeof(T));
  return v;
}

class RanmarRecord : public ::testing::Test {
 protected:
  zav_test::ScratchDir dir;
  std::string file(const char* name) const { return (dir / name).string(); }
  // Unit 45 connected for writing the file `name` anew; its path.
  std::string open_to_write(const char* name) const {
    // EXPECT rather than ASSERT, since the fatal form returns without a value and cannot stand in
    // a function that returns a string.
    EXPECT_TRUE(zav::fio::open(45, {.file = file(name),
                                    .status = zav::fio::Status::Replace,
                                    .form = zav::fio::Form::Unformatted})
                    .ok());
    return file(name);
  }
  // In a death test's child: a state read from `path` on unit 46, after
  // `skip` records.
  static void read_state(const std::string& path, int skip = 0) {
    random_test::to_stderr();
    zav::fio::open(
        46, {.file = path, .status = zav::fio::Status::Old, .form = zav::fio::Form::Unformatted});
    // A reader finished without taking any values passes over one whole record.
    for (int k = 0; k < skip; ++k) zav::fio::RecordReader(46).finish();
    Ranmar x;
    x.RANMAR_READ(46);
  }
};

TEST_F(RanmarRecord, SavedStateIsWrittenAt812ByteLayoutAndContinuesTheStream) {
  Ranmar r;
  r.RMARIN(1802, 9373);
  for (int k = 0; k < 1234; ++k) r.RANMAR1();
  r.RANMAR_SAVE();
  // Copied by value straight after the save, so it keeps the saved fields while the draws below
  // move the generator on.
  const RanmarState saved = r.state();
  std::vector<double> continued;
  for (int k = 0; k < 300; ++k) continued.push_back(r.RANMAR1());

  // The record written at the end of the run is the saved copy, not the
  // current state.
  ASSERT_TRUE(zav::fio::open(41, {.file = file("gparlast"),
                                  .status = zav::fio::Status::Replace,
                                  .form = zav::fio::Form::Unformatted})
                  .ok());
  r.RANMAR_WRITE_SAVED(41);
  ASSERT_TRUE(zav::fio::close(41).ok());

  const auto b = file_bytes(dir / "gparlast");
  // The payload is 97 * 8 + 3 * 8 + 3 * 4 = 812 bytes, and a 4-byte length marker on either side
  // makes 820.
  ASSERT_EQ(b.size(), 820u);
  EXPECT_EQ(at<std::int32_t>(b, 0), 812);
  EXPECT_EQ(at<std::int32_t>(b, 816), 812);
  const std::size_t p = 4;  // payload offsets follow the leading marker
  for (int k = 1; k <= 97; ++k) EXPECT_EQ(at<double>(b, p + 8 * (k - 1)), saved.u(k)) << k;
  EXPECT_EQ(at<double>(b, p + 776), saved.c);
  EXPECT_EQ(at<double>(b, p + 784), 7654321.0 / 16777216.0);
  EXPECT_EQ(at<double>(b, p + 792), 16777213.0 / 16777216.0);
  EXPECT_EQ(at<std::int32_t>(b, p + 800), saved.i97);
  EXPECT_EQ(at<std::int32_t>(b, p + 804), saved.j97);
  // A true flag is stored as -1, a false one as 0.
  EXPECT_EQ(at<std::int32_t>(b, p + 808), -1);

  Ranmar restarted;
  ASSERT_TRUE(zav::fio::open(42, {.file = file("gparlast"),
                                  .status = zav::fio::Status::Old,
                                  .form = zav::fio::Form::Unformatted})
                  .ok());
  restarted.RANMAR_READ(42);
  zav::fio::close(42);
  for (int k = 0; k < 300; ++k) ASSERT_EQ(restarted.RANMAR1(), continued[k]) << k;
}

TEST_F(RanmarRecord, CurrentStateRecordRoundTripsAndUnsavedCopyReadsBackUnseeded) {
  Ranmar r;
  r.RMARIN(5, 6);
  for (int k = 0; k < 77; ++k) r.RANMAR1();
  ASSERT_TRUE(zav::fio::open(43, {.file = file("state"),
                                  .status = zav::fio::Status::Replace,
                                  .form = zav::fio::Form::Unformatted})
                  .ok());
  r.RANMAR_WRITE(43);
  r.RANMAR_WRITE_SAVED(43);  // nothing saved yet: a zero record with TEST false
  zav::fio::close(43);
  const auto b = file_bytes(dir / "state");
  ASSERT_EQ(b.size(), 1640u);
  // Skips the first record of 820 bytes and the second one's marker to reach its flag at payload
  // offset 808.
  EXPECT_EQ(at<std::int32_t>(b, 820 + 4 + 808), 0);

  Ranmar back;
  ASSERT_TRUE(zav::fio::open(44, {.file = file("state"),
                                  .status = zav::fio::Status::Old,
                                  .form = zav::fio::Form::Unformatted})
                  .ok());
  back.RANMAR_READ(44);
  // r has not drawn since its state was written, so both objects start from the same point.
  for (int k = 0; k < 50; ++k) ASSERT_EQ(back.RANMAR1(), r.RANMAR1());
  // The second record replaces the state just used. Reading it does not end the run although its
  // fields are zero; the object merely becomes unseeded again.
  back.RANMAR_READ(44);
  zav::fio::close(44);
  EXPECT_FALSE(back.seeded());
}

TEST_F(RanmarRecord, DamagedOrShortRecordsEndTheRunWithTheFileNamed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Ranmar r;
  r.RMARIN(5, 6);
  // Writing does not check the index, so the bad value reaches the file and the refusal comes from
  // the reader.
  r.state().i97 = 98;
  const std::string path = open_to_write("bad");
  r.RANMAR_WRITE(45);
  zav::fio::write_record(45, std::int32_t{1}, 2.0);  // 12 bytes: too short
  zav::fio::close(45);
  EXPECT_EXIT(read_state(path), testing::ExitedWithCode(16),
              "RANMAR state record of .*bad.*outside 1..97");
  // The child opens the file afresh, so one skipped record leads past the bad index to the 12-byte
  // record.
  EXPECT_EXIT(read_state(path, 1), testing::ExitedWithCode(16),
              "Error reading the RANMAR state record from .*bad");
}

// A lag table value outside [0, 1), or constants that are not the
// sequence's, would give draws of any size: such a record is refused.
TEST_F(RanmarRecord, ATableOrConstantsOutsideTheSequenceEndTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    void (*spoil)(zav::random::RanmarState&);
    const char* message;
  };
  const Case cases[] = {
      {"U(5) = 4e175", [](zav::random::RanmarState& s) { s.u(5) = 4e175; },
       "U\\(5\\) = .* outside"},
      {"U(1) = -0.5", [](zav::random::RanmarState& s) { s.u(1) = -0.5; }, "U\\(1\\) = .* outside"},
      {"C = 2", [](zav::random::RanmarState& s) { s.c = 2.0; }, "C, CD, CM = .*not the sequence"},
      {"CD = 0.1", [](zav::random::RanmarState& s) { s.cd = 0.1; },
       "C, CD, CM = .*not the sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ranmar r;
    r.RMARIN(5, 6);
    // Spoiling follows a valid seeding, so a single field is wrong and the message can be tied to
    // it.
    c.spoil(r.state());
    // Each pass replaces the same file, so the child reads only this case's record.
    const std::string path = open_to_write("spoilt");
    r.RANMAR_WRITE(45);
    zav::fio::close(45);
    EXPECT_EXIT(read_state(path), testing::ExitedWithCode(16),
                std::string("RANMAR state record of .*spoilt.*") + c.message);
  }
}

TEST(Ranmar, PrintListsEveryFieldWithItsLabel) {
  Ranmar r;
  r.RMARIN(1, 2);
  // Without the save the second listing would show an unset copy.
  r.RANMAR_SAVE();
  testing::internal::CaptureStdout();
  r.RANMAR_PRINT();
  r.RANMAR_PRINT_SAVED();
  // Capture ends here, before the checks, so that their failure messages are printed normally.
  const std::string out = testing::internal::GetCapturedStdout();
  for (const char* label : {"values for random number generator", "U:    ", "C:    ", "CD:   ",
                            "CM:   ", "I97:  ", "J97:  ", "TEST: ", "s_U:    ", "s_TEST: "})
    EXPECT_NE(out.find(label), std::string::npos) << label;
  // Directly after seeding I97 is 97, which also pins the padding between label and number.
  EXPECT_NE(out.find("I97:            97"), std::string::npos) << out.substr(0, 200);
}

}  // namespace
