// MODINF written by ZAV1's writer and read back by ZAVMRD in another
// process (a death-test child): every written item comes back equal; the
// record framing of a minimal model byte for byte; a file of another
// version, a file that ends early and a file with a broken record.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/child_output.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "modelinfo/zavmrd.h"
#include "prep/workfiles/modinf_fixture.h"
#include "prep/workfiles/modinf_writer.h"
#include "test_util.h"

namespace fio = zav::fio;

namespace {

using zav_test::WrittenModel;

// Payloads of the records of an unformatted sequential file without split
// records, and the file made of such payloads.
std::vector<std::string> payloads(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p + 4 <= bytes.size()) {
    std::int32_t n = 0;
    std::memcpy(&n, bytes.data() + p, 4);
    out.push_back(bytes.substr(p + 4, static_cast<std::size_t>(n)));
    p += 8 + static_cast<std::size_t>(n);
  }
  return out;
}
std::string framed(const std::vector<std::string>& records) {
  std::string s;
  for (const std::string& r : records) {
    const auto n = static_cast<std::int32_t>(r.size());
    s.append(reinterpret_cast<const char*>(&n), 4)
        .append(r)
        .append(reinterpret_cast<const char*>(&n), 4);
  }
  return s;
}

// A payload built item by item, as the file holds it.
struct Bytes {
  std::string b;
  template <class T>
  Bytes& raw(T v) {
    b.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
  }
  Bytes& i4(std::int32_t v) { return raw(v); }
  Bytes& i8(std::int64_t v) { return raw(v); }
  Bytes& r4(float v) { return raw(v); }
  Bytes& r8(double v) { return raw(v); }
  Bytes& l4(bool v) { return raw<std::int32_t>(v ? -1 : 0); }
  Bytes& c(const std::string& s, std::size_t n) {
    std::string t = s;
    t.resize(n, ' ');
    b += t;
    return *this;
  }
};

class ModinfFile : public ::testing::Test {
 protected:
  void write(WrittenModel& w) {
    ASSERT_TRUE(fio::open(zav::unit::kModinf, {.file = (dir_ / "MODINF").string(),
                                               .status = fio::Status::Replace,
                                               .form = fio::Form::Unformatted})
                    .ok());
    zav::prep::WRITE_MODINF_RECORDS(run_, w.h, w.MODEL, w.RMAT);
  }
  std::string file() const { return dir_.read("MODINF"); }
  void replace_file(const std::string& bytes) const { dir_.write("MODINF", bytes); }

  // In a child in dir_: reads MODINF with ZAVMRD and leaves by `verdict`.
  template <class Verdict>
  [[noreturn]] void read_in_child(Verdict verdict) {
    zav_test::enter_child(dir_);
    zav::RunContext run("ZAV4V6");
    zav::modelinfo::ModelInfo mi;
    if (!fio::open(zav::unit::kModinf,
                   {.file = "MODINF", .status = fio::Status::Old, .form = fio::Form::Unformatted})
             .ok())
      zav::stop_run(125);
    std::int32_t status = -1;
    zav::modelinfo::ZAVMRD(run, mi, status);
    zav::stop_run(verdict(run, mi, status));
  }
  // A child that checks every written item of `w`.
  void expect_read_back(WrittenModel& w) {
    EXPECT_EXIT(
        read_in_child([&](zav::RunContext& run, zav::modelinfo::ModelInfo& mi,
                          std::int32_t status) {
          if (status != 0) return 2;
          const auto diffs = zav_test::differences(w, mi);
          for (const auto& d : diffs) std::fprintf(stderr, "%s\n", d.c_str());
          if (run.run_stamp != w.h.RUN_STAMP) return 3;
          // rewound: the first record comes again
          std::string version(1, ' ');
          if (!fio::read_record(zav::unit::kModinf, fio::fixed(version, 1)).ok() || version != "6")
            return 4;
          return diffs.empty() ? 0 : 1;
        }),
        ::testing::ExitedWithCode(0), "");
  }
  std::string screen() const { return dir_.exists("screen") ? dir_.read("screen") : ""; }

  zav_test::ScratchDir dir_;
  zav::RunContext run_{"ZAV1"};
};

}  // namespace

TEST_F(ModinfFile, MinimalModelComesBackEqual) {
  WrittenModel w = zav_test::minimal_model(run_);
  write(w);
  expect_read_back(w);
}

TEST_F(ModinfFile, RichModelComesBackEqual) {
  WrittenModel w = zav_test::rich_model(run_);
  write(w);
  expect_read_back(w);
  // Every conditional record is there: 19 header records with R08; 25 and
  // 22 for the traits (R26, R30-R32 / R44); 19 and 20 for the random
  // effects (R47 once); 17 for the residual; 7 closing records with R76.
  EXPECT_EQ(payloads(file()).size(), 19u + 25 + 22 + 19 + 20 + 17 + 7);
}

// The record framing and every item of a minimal model, byte for byte.
TEST_F(ModinfFile, MinimalModelByteForByte) {
  WrittenModel w = zav_test::minimal_model(run_);
  write(w);
  const std::string blank256(256, ' ');
  std::vector<Bytes> e;
  auto rec = [&]() -> Bytes& { return e.emplace_back(); };
  rec().c("6", 1).c("5.6", 3).i4(17).i4(12).i4(2026).i4(9).i4(5).i4(30);  // R00
  rec().c("ZAV4.dir", 200).c("DUMMY", 200).c("DUMMY", 200).c("DUMMY", 200).c("DUMMY", 200).i4(1);
  rec().l4(false).i4(0).l4(false);  // R02
  rec().i4(11).i4(1).i4(0).i4(0).r4(-999.0f).i4(0).i4(0).i4(6).i4(6).i4(2).l4(false);
  rec().i4(2000000).i4(4000000).i4(0).r8(0).i4(0).r8(0);  // R04
  rec().i4(1).i4(1).i4(0).i4(0).i4(0);                    // R05
  rec().i4(1).i4(0).i4(0).i4(0);                          // R06
  rec().i4(0).i4(0);                                      // R07
  rec().i4(0).i4(0);                                      // R09
  rec().i4(1).i4(1).i4(0).i4(0);                          // R10
  rec().i4(0).i4(0);                                      // R11
  rec().i4(0).i4(0).i4(0).i4(0);                          // R12
  rec().i4(0).i4(0);                                      // R13
  rec().i4(3).i4(1);                                      // R14
  rec().i4(3).i4(0);                                      // R15
  rec().i4(0);                                            // R16
  rec().i4(0).i4(0);                                      // R17
  rec().l4(false);                                        // R18
  rec().i4(1).i4(1).c("Y1", 8).i4(1).i4(0).i4(0).i4(0).i4(0).i4(0).i4(0).i4(0).i4(0).i4(0).i4(0).l4(
      false);                                                                   // R19
  rec().i4(0).i4(0).c("", 8).i4(0).l4(false).i4(0).i4(0).c("", 8).i4(0);        // R20
  rec().i4(0);                                                                  // R21
  rec().i4(1).i4(1).i4(0).i4(0);                                                // R22
  rec().i4(0).i4(0);                                                            // R23
  rec().i4(0).i4(0).i4(0).i4(0);                                                // R24
  rec().i4(0).i4(6);                                                            // R25
  rec().i4(1).i4(1).i4(1).l4(true).l4(true).r4(1.0f).r4(1.0f);                  // R27
  rec().i4(1).c("herd", 8).i4(1);                                               // R28
  rec();                                                                        // R29
  rec();                                                                        // R33
  rec().l4(false);                                                              // R34
  rec().r4(0.0f).i4(0).i4(0);                                                   // R35
  for (int t = 0; t < 7; ++t) rec().c(blank256, 256);                           // R36-R42
  rec().l4(false);                                                              // R43
  rec().i4(0).i4(1).i4(1).i4(0).i4(0);                                          // R45
  rec().c("I", 12).i4(0).l4(false).i4(0).i8(0).i8(0).i8(0).i8(0).i8(0).i4(0);   // R46
  rec().l4(false).r8(0).i4(0).c("", 200).r8(0).l4(false);                       // R48
  rec().i4(0).l4(false).l4(false);                                              // R49
  rec().i4(1).i4(1);                                                            // R50
  rec().i4(1);                                                                  // R57
  rec().c("Y1", 8);                                                             // R58
  rec().r8(2.5).r8(2.5);                                                        // R59
  rec().l4(false).i4(0);                                                        // R60
  rec().i4(0).i4(0).c("", 8).i4(1).l4(false);                                   // R61
  rec().i4(0).i4(0).i4(0);                                                      // R63
  rec().i4(0).i4(1).i4(0).i4(6).i4(0).i4(0).r8(0).r8(2.5).l4(false).l4(false);  // R64
  rec().r8(0).r8(2.5).r8(0).r8(0.4);                                            // R65
  rec().l4(false);                                                              // R66
  rec().l4(false);                                                              // R67
  rec().l4(false).l4(false);                                                    // R68
  rec().l4(false).l4(false).r8(0);                                              // R69
  rec().i4(0).i4(3);                                                            // R70
  rec().r8(1.5811388300841898).r8(0);                                           // R71
  rec().i4(0).r8(0);                                                            // R72
  rec().i4(1).i4(1);                                                            // R73
  rec().l4(false).l4(false).i4(0).c("", 4).i4(0).i4(0);                         // R74
  rec().i4(0);                                                                  // R75

  std::vector<std::string> expected;
  for (const Bytes& b : e) expected.push_back(b.b);
  const auto got = payloads(file());
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "record " << i + 1;
  EXPECT_EQ(file(), framed(expected));
}

// A file of another version or release: the nine lines, status 1, nothing
// allocated.
TEST_F(ModinfFile, AnotherVersionIsRefused) {
  WrittenModel w = zav_test::minimal_model(run_);
  write(w);
  struct Case {
    std::size_t at;
    char c;
    const char* line;
  } cases[] = {{4, '7', " Version of zav1    : 7"}, {7, '7', " Release of zav1    : 5.7"}};
  const std::string good = file();
  for (const Case& c : cases) {
    std::string bad = good;
    bad[c.at] = c.c;
    replace_file(bad);
    EXPECT_EXIT(
        read_in_child([](zav::RunContext&, zav::modelinfo::ModelInfo& mi, std::int32_t status) {
          return status == 1 && !mi.tables_allocated && mi.MODEL.empty() ? 0 : 1;
        }),
        ::testing::ExitedWithCode(0), "");
    const std::string s = screen();
    for (const char* line :
         {" The file with model information (MODINF) has not been created by the version of ZAV1",
          " corresponding to the version of this program", c.line, " Version of ZAV4V6  : 6",
          " Release of ZAV4V6  : 5.6", " Rerun zav1 with the right version"})
      EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
  }
}

// A file that ends early, at a record's end or inside a record: the two
// end-of-file lines and status 1.
TEST_F(ModinfFile, FileThatEndsEarlyGivesStatusOne) {
  WrittenModel w = zav_test::rich_model(run_);
  write(w);
  const std::string good = file();
  const auto recs = payloads(good);
  auto offset_of = [&](std::size_t n) {  // bytes of the first n records
    std::size_t p = 0;
    for (std::size_t i = 0; i < n; ++i) p += recs[i].size() + 8;
    return p;
  };
  for (std::size_t cut : {offset_of(25), offset_of(70) + 9, good.size() - 3}) {
    replace_file(good.substr(0, cut));
    EXPECT_EXIT(read_in_child([](zav::RunContext&, zav::modelinfo::ModelInfo&,
                                 std::int32_t status) { return status == 1 ? 0 : 1; }),
                ::testing::ExitedWithCode(0), "")
        << "cut at " << cut;
    const std::string s = screen();
    EXPECT_NE(s.find("  Unexpected end of file on model information\n dataset (unit=53)."),
              std::string::npos)
        << s;
  }
}

// A record that is broken inside the file (markers that disagree, a record
// shorter than its items): the record's label line, the run log and exit
// 16, so that no analysis runs on a partly read file.
TEST_F(ModinfFile, BrokenRecordStopsTheProgram) {
  WrittenModel w = zav_test::minimal_model(run_);
  write(w);
  const std::string good = file();
  auto recs = payloads(good);
  std::string bad_marker = good;
  // trailing marker of R19 (the 19th record; label 18)
  std::size_t p = 0;
  for (std::size_t i = 0; i < 18; ++i) p += recs[i].size() + 8;
  bad_marker[p + 4 + recs[18].size()] ^= 1;
  auto short_recs = recs;
  short_recs[21].resize(12);  // R22 holds four integers; label 21
  for (const auto& [bytes, label] : {std::pair{bad_marker, std::string("18 - ios =")},
                                     std::pair{framed(short_recs), std::string("21 - ios =")}}) {
    replace_file(bytes);
    EXPECT_EXIT(
        read_in_child([](zav::RunContext&, zav::modelinfo::ModelInfo&, std::int32_t) { return 0; }),
        ::testing::ExitedWithCode(16), "");
    EXPECT_NE(screen().find(label), std::string::npos) << label << ": " << screen();
    const std::string log = dir_.read("ZAV4V6.log");
    EXPECT_NE(log.find("Error reading the model information file MODINF"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Program terminates with exit code 16"), std::string::npos);
  }
}

// A writer whose array does not hold what its counts give stops before it
// writes a wrong record, and leaves no MODINF.
TEST_F(ModinfFile, ArrayNotMatchingItsCountsStopsTheWriter) {
  WrittenModel w = zav_test::minimal_model(run_);
  w.MODEL(1).n_fixed = 2;  // f_ef_inp still holds one element
  EXPECT_EXIT(
      {
        zav_test::enter_child(dir_);
        write(w);
      },
      ::testing::ExitedWithCode(16), "");
  EXPECT_NE(dir_.read("ZAV1.log").find("f_intercept holds 1 elements, its counts give 2"),
            std::string::npos)
      << dir_.read("ZAV1.log");
  EXPECT_FALSE(dir_.exists("MODINF"));
}

// A write that the system refuses (here the file-size limit, as a full disk
// would): the run ends with 16 and no incomplete MODINF is left.
TEST_F(ModinfFile, FailedWriteLeavesNoFile) {
  WrittenModel w = zav_test::rich_model(run_);
  EXPECT_EXIT(
      {
        zav_test::enter_child(dir_);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 2000;
        setrlimit(RLIMIT_FSIZE, &limit);
        write(w);
      },
      ::testing::ExitedWithCode(16), "");
  EXPECT_FALSE(dir_.exists("MODINF"));
  EXPECT_NE(dir_.read("ZAV1.log").find("Error writing the model information file MODINF"),
            std::string::npos);
}

// A second read in the same run is refused at the first table.
TEST_F(ModinfFile, SecondReadInOneRunIsAnAllocationFailure) {
  WrittenModel w = zav_test::minimal_model(run_);
  write(w);
  EXPECT_EXIT(
      read_in_child([](zav::RunContext& run, zav::modelinfo::ModelInfo& mi, std::int32_t status) {
        if (status != 0) return 1;
        zav::modelinfo::ZAVMRD(run, mi, status);
        return 2;
      }),
      ::testing::ExitedWithCode(16), "");
  const std::string log = dir_.read("ZAV4V6.log");
  EXPECT_NE(log.find("TraitIdWithWeight"), std::string::npos) << log;
  EXPECT_NE(log.find("zavmrd"), std::string::npos);
}
