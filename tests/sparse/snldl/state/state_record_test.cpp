#include "sparse/snldl/state/state_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/fio/units.h"
#include "sparse/snldl/state/snldl_files.h"
#include "sparse/snldl/state/summary_report.h"
#include "test_util.h"
#include "tests/sparse/snldl/duverer_fixture.h"
#include "tests/sparse/snldl/kernel_fixture.h"

namespace zav::snldl::test {
namespace {

// Runs the test body inside a scratch directory (the state file is fort.N).
class StateFile : public ::testing::Test {
 protected:
  zav_test::ScratchDir dir_;
  zav_test::WorkingDir cwd_{dir_.path()};
};

std::string captured(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  fio::flush(fio::kStdout);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

std::string report(PackageState& s) {
  return captured([&] { DUVERER(s, task::kStat, DuvererArgs{}); });
}

TEST_F(StateFile, StateRightAfterInitialisationIs1696Bytes) {
  PackageState s;
  ASSERT_EQ(file_task(s, task::kSaveF, kRemlStateUnit), 0);
  EXPECT_FALSE(fio::is_open(kRemlStateUnit));
  EXPECT_EQ(std::filesystem::file_size("fort.74"), 1696u);
  EXPECT_EQ(file_task(s, task::kLoadF, kRemlStateUnit), 0);
  EXPECT_EQ(s.ipar(ip::kPanelSize), 256);
}

TEST_F(StateFile, SaveAtPhase30SurvivesTheSelectedInverse) {
  const zav::test::Dense m = mme_like(40, 6, 0.08, 8);
  DuvererRun run(m, 2, 2);
  ASSERT_EQ(run.run(task::kNumfac), 0);
  const std::vector<double> b = ramp(m.n);
  const std::vector<double> x0 = run.solve(b);
  const double ld0 = run.logdet();
  const std::string stat0 = report(run.s);
  ASSERT_EQ(file_task(run.s, task::kSaveF, kRemlStateUnit), 0);
  run.inverse();
  ASSERT_EQ(run.s.phase(), kInverse);
  ASSERT_EQ(file_task(run.s, task::kLoadF, kRemlStateUnit), 0);
  EXPECT_EQ(run.s.phase(), kNumeric);
  EXPECT_EQ(run.solve(b), x0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.logdet(), ld0);
  // Another package state (another matrix in between) loads the same state
  // and reports the same summary.
  PackageState other;
  DuvererRun second(mme_like(9, 2, 0.3));
  ASSERT_EQ(second.run(task::kNumfac), 0);
  ASSERT_EQ(file_task(second.s, task::kLoadF, kRemlStateUnit), 0);
  EXPECT_EQ(report(second.s), stat0);
  // In memory: tasks 72 and 73.
  SnldlStateRecord rec;
  DuvererArgs g;
  g.state = &rec;
  DUVERER(run.s, task::kSave, g);
  run.inverse();
  DUVERER(run.s, task::kLoad, g);
  EXPECT_EQ(run.solve(b), x0);
  // A fresh record makes the next task initialise the package.
  DUVERER(run.s, task::kInitSt, g);
  DUVERER(run.s, task::kLoad, g);
  EXPECT_TRUE(run.s.needs_init);
  EXPECT_EQ(captured([&] { DUVERER(run.s, task::kStat, DuvererArgs{}); }),
            "\n SNLDL: Yet Another MME Solver  Version 0.9.10          \n" + std::string(60, '-') +
                "\n  No sparse matrix is given.\n");
}

TEST_F(StateFile, UnitRules) {
  DuvererRun run(mme_like(6, 1, 0.0));  // diagonal: LINDX empty
  ASSERT_EQ(run.run(task::kNumfac), 0);
  PackageState& s = run.s;
  EXPECT_EQ(file_task(s, task::kSaveF, 0), st::kSaveTrouble);
  EXPECT_EQ(file_task(s, task::kLoadF, -3), st::kLoadTrouble);
  EXPECT_EQ(file_task(s, task::kLoadF, 77), st::kLoadTrouble);  // no fort.77
  EXPECT_FALSE(std::filesystem::exists("fort.77"));
  ASSERT_TRUE(fio::open(40, {.file = "formatted"}).ok());
  EXPECT_EQ(file_task(s, task::kSaveF, 40), st::kSaveTrouble);
  EXPECT_EQ(std::filesystem::file_size("formatted"), 0u);
  fio::close(40);
  // A unit connected by the caller stays connected, rewound and rewritten.
  ASSERT_TRUE(
      fio::open(41,
                {.file = "mine", .status = fio::Status::Replace, .form = fio::Form::Unformatted})
          .ok());
  ASSERT_EQ(file_task(s, task::kSaveF, 41), 0);
  ASSERT_EQ(file_task(s, task::kSaveF, 41), 0);
  EXPECT_TRUE(fio::is_open(41));
  ASSERT_EQ(file_task(s, task::kLoadF, 41), 0);
  fio::close(41);
  ASSERT_EQ(file_task(s, task::kSaveF, 42), 0);
  EXPECT_EQ(std::filesystem::file_size("fort.42"), std::filesystem::file_size("mine"));
  DuvererArgs none;
  std::int32_t status = -1;
  none.status = &status;
  DUVERER(s, task::kSaveF, none);
  EXPECT_EQ(status, st::kMissingArgs);
}

// Rewrites the payload of record `index` (0-based) of an unformatted file.
void patch_record(const std::string& name, int index, const std::function<void(std::string&)>& f) {
  std::ifstream in(name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::size_t pos = 0;
  for (int r = 0; r < index; ++r) {
    std::int32_t len;
    std::memcpy(&len, bytes.data() + pos, 4);
    pos += 8 + static_cast<std::size_t>(len);
  }
  std::int32_t len;
  std::memcpy(&len, bytes.data() + pos, 4);
  std::string payload = bytes.substr(pos + 4, static_cast<std::size_t>(len));
  f(payload);
  bytes.replace(pos + 4, static_cast<std::size_t>(len), payload);
  std::ofstream(name, std::ios::binary) << bytes;
}

void add_to_int(std::string& p, int index, std::int32_t delta) {
  std::int32_t v;
  std::memcpy(&v, p.data() + 4 * index, 4);
  v += delta;
  std::memcpy(p.data() + 4 * index, &v, 4);
}

void set_last_int(std::string& p, std::int32_t v) {
  std::memcpy(p.data() + p.size() - 4, &v, 4);
}

TEST_F(StateFile, InconsistentFilesAreRefusedAndChangeNothing) {
  DuvererRun run(mme_like(14, 3, 0.3, 3));
  ASSERT_EQ(run.run(task::kNumfac), 0);
  ASSERT_EQ(file_task(run.s, task::kSaveF, 50), 0);
  const std::vector<double> lnz0 = to_vector(run.s.lnz);
  const int params = 1 + 2 * 9;  // version, then count and elements of every array
  struct Case {
    const char* what;
    int record;
    std::function<void(std::string&)> patch;
  };
  const Case cases[] = {
      {"version", 0, [](std::string& p) { p[5] = '1'; }},
      {"nsuper", params, [](std::string& p) { add_to_int(p, 42, 1); }},
      {"lnz length", params, [](std::string& p) { add_to_int(p, 43, -1); }},
      {"phase", params, [](std::string& p) { add_to_int(p, 0, 5); }},
      {"perm", 2, [](std::string& p) { add_to_int(p, 0, 1); }},
      {"xlnz", 10, [](std::string& p) { add_to_int(p, 1, 1); }},
      {"lindx", 14, [](std::string& p) { add_to_int(p, 0, -100); }},
      // A count far beyond the file: refused before it sizes an array.
      {"lnz count", 15, [](std::string& p) { add_to_int(p, 0, 2000000000); }},
      {"perm count", 1, [](std::string& p) { add_to_int(p, 0, 1500000000); }},
      // Supernodes beyond the order, a column count that would size the work.
      {"xsuper", 6, [](std::string& p) { add_to_int(p, 1, 1000); }},
      {"max column count", params, [](std::string& p) { add_to_int(p, 46, 2000000000); }},
      // End pointers at the most negative integer: refused, no overflow.
      {"xlindx end", 12, [](std::string& p) { set_last_int(p, INT32_MIN); }},
      {"xlnz end", 10, [](std::string& p) { set_last_int(p, INT32_MIN); }},
  };
  int unit = 51;
  for (const Case& c : cases) {
    const std::string name = "fort." + std::to_string(unit);
    std::filesystem::copy_file("fort.50", name);
    patch_record(name, c.record, c.patch);
    EXPECT_EQ(file_task(run.s, task::kLoadF, unit), st::kLoadTrouble) << c.what;
    EXPECT_FALSE(fio::is_open(unit));
    ++unit;
  }
  std::filesystem::resize_file("fort.50", std::filesystem::file_size("fort.50") - 10);
  EXPECT_EQ(file_task(run.s, task::kLoadF, 50), st::kLoadTrouble);
  EXPECT_EQ(to_vector(run.s.lnz), lnz0);
  EXPECT_EQ(run.s.phase(), kNumeric);
}

// A state before the symbolic factorisation whose settings the setter would
// refuse (a panel size of 0 that the symbolic phase divides by) is refused.
TEST_F(StateFile, SettingsTheSetterRefusesAreRefused) {
  DuvererRun run(mme_like(14, 3, 0.3, 3));
  ASSERT_EQ(run.run(task::kOrder), 0);
  ASSERT_EQ(file_task(run.s, task::kSaveF, 50), 0);
  const int params = 1 + 2 * 2 + 7;  // version, perm and iperm, the counts of the others
  const struct {
    int index;  // 0-based in the record of the integer parameters
    std::int32_t value;
  } cases[] = {{ip::kPanelSize - 1, 0}, {ip::kBlockSize - 1, 1}, {ip::kFactorType - 1, 3}};
  int unit = 51;
  for (const auto& c : cases) {
    const std::string name = "fort." + std::to_string(unit);
    std::filesystem::copy_file("fort.50", name);
    patch_record(name, params,
                 [&](std::string& p) { std::memcpy(p.data() + 4 * c.index, &c.value, 4); });
    EXPECT_EQ(file_task(run.s, task::kLoadF, unit), st::kLoadTrouble) << c.index + 1;
    ++unit;
  }
  EXPECT_EQ(file_task(run.s, task::kLoadF, 50), 0);
  EXPECT_EQ(run.s.phase(), kOrdered);
}

// A row index moved to a row the parent supernode does not hold: sorted and
// inside the order, but the structure is no longer closed (the selected
// inverse would look the element up and miss it).
TEST_F(StateFile, StructureThatIsNotClosedIsRefused) {
  DuvererRun run(mme_like(40, 6, 0.08, 8), 2, 2);
  ASSERT_EQ(run.run(task::kNumfac), 0);
  ASSERT_EQ(file_task(run.s, task::kSaveF, 50), 0);
  const PackageState& f = run.s;
  const std::int32_t n = f.ipar(ip::kN), nsuper = f.ipar(ip::kNsuper);
  std::int64_t at = 0;
  std::int32_t value = 0;
  for (std::int32_t s = 1; s <= nsuper && at == 0; ++s) {
    const std::int64_t below = f.xlindx(s), end = f.xlindx(s + 1);
    if (end - below < 2) continue;
    const std::int32_t p = f.snode(f.lindx(below));
    auto held = [&](std::int32_t row) {
      if (row < f.xsuper(p + 1)) return true;
      for (std::int64_t x = f.xlindx(p); x < f.xlindx(p + 1); ++x)
        if (f.lindx(x) == row) return true;
      return false;
    };
    for (std::int64_t y = below + 1; y < end && at == 0; ++y) {
      const std::int32_t top = y + 1 < end ? f.lindx(y + 1) - 1 : n;
      for (std::int32_t row = f.lindx(y - 1) + 1; row <= top && at == 0; ++row)
        if (!held(row)) {
          at = y;
          value = row;
        }
    }
  }
  ASSERT_NE(at, 0) << "no row to move";
  patch_record("fort.50", 14,
               [&](std::string& p) { std::memcpy(p.data() + 4 * (at - 1), &value, 4); });
  EXPECT_EQ(file_task(run.s, task::kLoadF, 50), st::kLoadTrouble);
  EXPECT_EQ(run.s.phase(), kNumeric);
}

// The factor values are read last, straight over the package's own: their
// record must hold exactly what its count promises. One value more is
// refused and leaves the package (here after its selected inverse) as it
// was; the file as written loads.
TEST_F(StateFile, FactorValuesRecordLongerThanItsCountIsRefused) {
  DuvererRun run(mme_like(14, 3, 0.3, 3));
  ASSERT_EQ(run.run(task::kNumfac), 0);
  ASSERT_EQ(file_task(run.s, task::kSaveF, 50), 0);
  const std::vector<double> factor = to_vector(run.s.lnz);
  run.inverse();
  const std::vector<double> inverse = to_vector(run.s.lnz);
  ASSERT_NE(inverse, factor);
  std::ifstream in("fort.50", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  std::size_t pos = 0;
  for (int r = 0; r < 16;
       ++r) {  // the version, then count and elements of PERM ... LINDX, LNZ's count
    std::int32_t len;
    std::memcpy(&len, bytes.data() + pos, 4);
    pos += 8 + static_cast<std::size_t>(len);
  }
  std::int32_t len;
  std::memcpy(&len, bytes.data() + pos, 4);
  ASSERT_EQ(len, 8 * static_cast<std::int32_t>(factor.size()));
  const std::int32_t longer = len + 8;
  bytes.insert(pos + 4 + static_cast<std::size_t>(len), 8, '\0');
  std::memcpy(bytes.data() + pos, &longer, 4);
  std::memcpy(bytes.data() + pos + 4 + static_cast<std::size_t>(longer), &longer, 4);
  std::ofstream("fort.51", std::ios::binary) << bytes;
  EXPECT_EQ(file_task(run.s, task::kLoadF, 51), st::kLoadTrouble);
  EXPECT_EQ(to_vector(run.s.lnz), inverse);
  EXPECT_EQ(run.s.phase(), kInverse);
  ASSERT_EQ(file_task(run.s, task::kLoadF, 50), 0);
  EXPECT_EQ(to_vector(run.s.lnz), factor);
  EXPECT_EQ(run.s.phase(), kNumeric);
}

TEST_F(StateFile, ArraysAbsentFromTheFileAreReleased) {
  PackageState fresh;
  ASSERT_EQ(file_task(fresh, task::kSaveF, 60), 0);
  DuvererRun run(mme_like(12, 3, 0.3, 3));
  ASSERT_EQ(run.run(task::kNumfac), 0);
  ASSERT_EQ(file_task(run.s, task::kLoadF, 60), 0);
  EXPECT_TRUE(run.s.lnz.empty());
  EXPECT_TRUE(run.s.perm.empty());
  EXPECT_TRUE(run.s.xsuper.empty());
  EXPECT_EQ(run.s.phase(), kInitialised);
}

TEST(SummaryReport, AfterOrderingAndAfterTheFactor) {
  const zav::test::Dense m = mme_like(12, 3, 1.0);  // one dense supernode
  DuvererRun run(m, 256, 256);
  ASSERT_EQ(run.run(task::kOrder), 0);
  std::string r = report(run.s);
  EXPECT_NE(r.find("   No. of SNs.                     =           0\n"
                   "   Threshold of split              =  2147483647\n"),
            std::string::npos);
  EXPECT_NE(r.find("   No. of Constraints              =          12\n"), std::string::npos);
  ASSERT_EQ(run.run(task::kNumfac), 0);
  r = report(run.s);
  EXPECT_NE(r.find("   No. of Equations                =          12\n"), std::string::npos);
  EXPECT_NE(r.find("   Ordering Method                 =         AMD\n"), std::string::npos);
  EXPECT_NE(r.find("   Factor Type                     =         LDL\n"), std::string::npos);
  EXPECT_NE(r.find("   No. of Cols. in the Last SN.    =          12\n"
                   "   Frequent No. of Cols.           =          12\n"
                   "   Its Count                       =           1\n"
                   "   Its Ratio (%)                   =   100.00000\n"),
            std::string::npos);
  EXPECT_NE(r.find("   Tolerances for Kachman mod.     =   1.000E-10   1.000E-08\n"),
            std::string::npos);
  // The root of 12 columns in one panel of its own width.
  EXPECT_NE(r.find("   No. of Entries in L             =         144\n"
                   "   Storage for L              (MB) =         0.0\n"),
            std::string::npos);
  EXPECT_NE(r.find("   No. of Constraints              =           0\n"), std::string::npos);
  EXPECT_EQ(r.substr(r.size() - 2), "\n\n");
}

TEST(SummaryReport, WidthMode) {
  struct Case {
    std::vector<std::int32_t> xsuper;
    std::int32_t width, count;
  };
  for (const Case& c : {Case{{1, 4, 6}, 2, 1}, Case{{1, 2, 3, 6, 9, 11}, 1, 2}}) {
    Array1<std::int32_t> x(static_cast<std::int64_t>(c.xsuper.size()));
    std::copy(c.xsuper.begin(), c.xsuper.end(), x.begin());
    std::int32_t w = 0, n = 0;
    snldl_sn_width_mode(static_cast<std::int32_t>(c.xsuper.size()) - 1, x, w, n);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(n, c.count);
  }
}

TEST(SummaryReport, FactorPrintShowsTheStoredValues) {
  // [[4, 2], [2, 5]]: LDL' with d = 4, 4 and l21 = 0.5 (order kept by AMD
  // on a dense 2 x 2).
  zav::test::Dense m(2);
  m(0, 0) = 4;
  m.set_sym(1, 0, 2);
  m(1, 1) = 5;
  DuvererRun run(m);
  EXPECT_EQ(captured([&] { snldl_print_factor(run.s, "none yet"); }), "");
  ASSERT_EQ(run.run(task::kNumfac), 0);
  ASSERT_EQ(run.s.perm(1), 1);
  EXPECT_EQ(captured([&] { snldl_print_factor(run.s, "L", "F5.2"); }),
            "L\n 4.00 0.00\n 0.50 4.00\n");
}

}  // namespace
}  // namespace zav::snldl::test
