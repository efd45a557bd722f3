/*
 * Saves solver states to unformatted files and to in-memory records, loads them back, and checks
 * that the restored factor solves as before and that damaged files are refused. A unit the caller
 * has not connected maps to the file fort.N, so the file tests run in a scratch working directory.
 * A load replaces the arrays, the parameters and the phase behind a StateRefs, while a refused
 * load must leave the factor values and the phase as they were. The report tests compare the
 * summary text, the most frequent supernode width and the printed factor with fixed expectations.
 */
#include "sparse/snldl/state_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/fio/units.h"
#include "kernel_fixture.h"
#include "sparse/snldl/snldl_files.h"
#include "sparse/snldl/summary_report.h"
#include "state_fixture.h"
#include "test_util.h"

namespace zav::snldl::test {
namespace {

// Runs the test body inside a scratch directory (the state file is fort.N).
class InScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before the change below, because TearDown has to return to it.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  // GoogleTest calls this before it destroys the fixture's members, so the process has left the
  // scratch directory by the time dir_ goes away.
  void TearDown() override { std::filesystem::current_path(old_); }
  zav_test::ScratchDir dir_;
  std::filesystem::path old_;
};

using StateFile = InScratch;

// Runs the numeric factorisation on a fresh symbolic state. EXPECT is used because the fatal
// ASSERT macros need a function returning void, so after a failure the state is still returned and
// the test goes on.
std::unique_ptr<TestState> factored(const zav::test::Dense& m) {
  auto s = symbolic_state(m, 2, 2);
  std::int32_t rank = 0;
  EXPECT_EQ(SNLDL_NUMFAC(s->refs(), m.n, s->csr.ia, s->csr.ja, s->csr.a, rank), 0);
  return s;
}

TEST_F(StateFile, FreshStateIs1696Bytes) {
  SNLDL_STATE fresh;
  TestState t;
  Array1<std::int32_t> perm, iperm, xsuper, snode, xlnz, xlindx, lindx, eqflag;
  Array1<double> lnz;
  // The members are filled by position, so swapping two of the integer arrays would still compile.
  StateRefs st{perm, iperm, xsuper, snode, xlnz, xlindx, lindx, lnz, eqflag, t.ipar, t.rpar, t.needs_init};
  ASSERT_EQ(SNLDL_LOAD(st, fresh), 0);
  EXPECT_TRUE(t.needs_init);
  ASSERT_EQ(SNLDL_SAVEF(st, kRemlStateUnit), 0);
  EXPECT_FALSE(fio::is_open(kRemlStateUnit));
  // With all nine arrays empty the size does not depend on a matrix, so a change of the record
  // layout shows up here.
  EXPECT_EQ(std::filesystem::file_size("fort.74"), 1696u);
  EXPECT_EQ(t.ip(10), 256);
  // These are the single precision values of 1e-9 and 1e-8 widened to double. Comparing with the
  // double literals 1e-9 and 1e-8 would fail.
  EXPECT_EQ(t.rp(10), 9.999999717180685e-10);
  EXPECT_EQ(t.rp(11), 9.99999993922529e-09);
}

TEST_F(StateFile, SavedFactorSurvivesTheSelectedInverse) {
  const zav::test::Dense m = mme_like(30, 6, 0.1, 6);
  auto s = factored(m);
  StateRefs st = s->refs();
  const std::vector<double> b = ramp(m.n);
  std::vector<double> x0(m.n), x1(m.n);
  ASSERT_EQ(snldl_solve(st, b, x0), 0);
  // The save has to come before snldl_spinv, which moves the state to the inverse phase, where a
  // solve is no longer accepted.
  ASSERT_EQ(SNLDL_SAVEF(st, kRemlStateUnit), 0);
  std::vector<double> a = s->csr.a;
  ASSERT_EQ(snldl_spinv(st, m.n, s->csr.ia, s->csr.ja, a), 0);
  ASSERT_EQ(s->ip(1), kPhaseInverse);
  ASSERT_EQ(SNLDL_LOADF(st, kRemlStateUnit), 0);
  EXPECT_EQ(s->ip(1), kPhaseFactor);
  ASSERT_EQ(snldl_solve(st, b, x1), 0);
  // Equality is exact: the same factor bits and the same right-hand side must give the same
  // solution, so a value rounded on its way through the file would show.
  EXPECT_EQ(x1, x0);

  // In memory: save, disturb, load.
  SNLDL_STATE rec;
  ASSERT_EQ(SNLDL_SAVE(st, rec), 0);
  // Both the values and the phase are disturbed, so the solve below succeeds with the old result
  // only if the load restores the two together.
  s->lay->lnz.fill(0.0);
  s->ip(1) = kPhaseSymbolic;
  ASSERT_EQ(SNLDL_LOAD(st, rec), 0);
  ASSERT_EQ(snldl_solve(st, b, x1), 0);
  EXPECT_EQ(x1, x0);
}

TEST_F(StateFile, UnitRules) {
  const zav::test::Dense m = mme_like(6, 1, 0.0);  // LINDX empty
  auto s = factored(m);
  StateRefs st = s->refs();
  EXPECT_EQ(SNLDL_SAVEF(st, 0), kStatusSaveTrouble);
  EXPECT_EQ(SNLDL_LOADF(st, -3), kStatusLoadTrouble);
  EXPECT_EQ(SNLDL_LOADF(st, 77), kStatusLoadTrouble);  // no fort.77
  // No form is given here, so the unit is connected as formatted, and the save must refuse it.
  ASSERT_TRUE(fio::open(40, {.file = "formatted"}).ok());
  EXPECT_EQ(SNLDL_SAVEF(st, 40), kStatusSaveTrouble);
  fio::close(40);
  // A unit connected by the caller stays connected, rewound and rewritten.
  ASSERT_TRUE(fio::open(41, {.file = "mine", .status = fio::Status::Replace, .form = fio::Form::Unformatted}).ok());
  ASSERT_EQ(SNLDL_SAVEF(st, 41), 0);
  ASSERT_EQ(SNLDL_SAVEF(st, 41), 0);
  EXPECT_TRUE(fio::is_open(41));
  ASSERT_EQ(SNLDL_LOADF(st, 41), 0);
  fio::close(41);
  // Taken after the close, when the file is complete. Two saves went to this unit, so matching the
  // single save in fort.42 shows that the second replaced the first and was not appended.
  const auto one = std::filesystem::file_size("mine");
  ASSERT_EQ(SNLDL_SAVEF(st, 42), 0);
  EXPECT_EQ(std::filesystem::file_size("fort.42"), one);
}

// Rewrites the payload of record `index` (0-based) of an unformatted file.
void patch_record(const std::string& name, int index, const std::function<void(std::string&)>& f) {
  std::ifstream in(name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // A record is a 4-byte length, the payload, and the length again, so the next one starts 8 + len
  // bytes on: after a 512-byte payload, 520 bytes further. memcpy reads the length because pos
  // need not be aligned for an integer.
  std::size_t pos = 0;
  for (int r = 0; r < index; ++r) {
    std::int32_t len;
    std::memcpy(&len, bytes.data() + pos, 4);
    pos += 8 + static_cast<std::size_t>(len);
  }
  std::int32_t len;
  std::memcpy(&len, bytes.data() + pos, 4);
  std::string payload = bytes.substr(pos + 4, static_cast<std::size_t>(len));
  // The patch must keep the payload's size, since the two length fields around it are not
  // rewritten.
  f(payload);
  bytes.replace(pos + 4, static_cast<std::size_t>(len), payload);
  // The temporary stream is closed at the end of this statement, so the whole file is written
  // before a load opens it.
  std::ofstream(name, std::ios::binary) << bytes;
}

TEST_F(StateFile, InconsistentFilesAreRefusedAndChangeNothing) {
  const zav::test::Dense m = mme_like(12, 3, 0.3, 3);
  auto s = factored(m);
  StateRefs st = s->refs();
  ASSERT_EQ(SNLDL_SAVEF(st, 50), 0);
  // A copy, to compare with after the refused loads.
  const auto lnz0 = s->lay->lnz.vec();
  // Version record; an integer parameter that no longer fits the arrays
  // (record 1 version, 2..: counts and arrays, then the parameters).
  std::filesystem::copy_file("fort.50", "fort.51");
  patch_record("fort.51", 0, [](std::string& p) { p[5] = '1'; });
  EXPECT_EQ(SNLDL_LOADF(st, 51), kStatusLoadTrouble);
  EXPECT_FALSE(fio::is_open(51));
  // Ends at 1 + 2 * 9 = 19, the 0-based index of the integer parameter record: the version, then a
  // count and the elements for each of the nine arrays.
  int records = 1;
  for (int k = 0; k < 9; ++k) records += 2;  // every array is present
  std::filesystem::copy_file("fort.50", "fort.52");
  patch_record("fort.52", records, [](std::string& p) {
    std::int32_t nsuper;
    // Offset 42 counted from 0 is ip(43), the number of supernodes, which no longer matches the
    // stored arrays once it is raised by one.
    std::memcpy(&nsuper, p.data() + 42 * 4, 4);
    nsuper += 1;
    std::memcpy(p.data() + 42 * 4, &nsuper, 4);
  });
  EXPECT_EQ(SNLDL_LOADF(st, 52), kStatusLoadTrouble);
  std::filesystem::copy_file("fort.50", "fort.53");
  // Record 1 holds the count of PERM and record 2 its elements. Entries lie in 1..12, so on a
  // little-endian machine changing the lowest byte sets the whole integer. The test needs PERM(1)
  // to differ from 7 beforehand, or the file would stay valid.
  patch_record("fort.53", 2, [](std::string& p) { p[0] = 7; });  // PERM(1) = 7: not a permutation
  EXPECT_EQ(SNLDL_LOADF(st, 53), kStatusLoadTrouble);
  // Cuts off the closing length of the last record and 6 bytes of its payload. This comes last
  // because the other damaged files are copies of fort.50.
  std::filesystem::resize_file("fort.50", std::filesystem::file_size("fort.50") - 10);
  EXPECT_EQ(SNLDL_LOADF(st, 50), kStatusLoadTrouble);
  EXPECT_EQ(s->lay->lnz.vec(), lnz0);
  EXPECT_EQ(s->ip(1), kPhaseFactor);
}

TEST_F(StateFile, ArraysAbsentFromTheFileAreReleased) {
  SNLDL_STATE fresh;
  TestState t;
  Array1<std::int32_t> perm, iperm, xsuper, snode, xlnz, xlindx, lindx, eqflag;
  Array1<double> lnz;
  StateRefs empty{perm, iperm, xsuper, snode, xlnz, xlindx, lindx, lnz, eqflag, t.ipar, t.rpar, t.needs_init};
  SNLDL_LOAD(empty, fresh);
  ASSERT_EQ(SNLDL_SAVEF(empty, 60), 0);
  const zav::test::Dense m = mme_like(12, 3, 0.3, 3);
  auto s = factored(m);
  StateRefs st = s->refs();
  // The target holds a complete factor while the file holds only empty arrays. The load must
  // replace and not merge, or arrays for 12 equations would remain beside a state that still asks
  // for initialisation.
  ASSERT_EQ(SNLDL_LOADF(st, 60), 0);
  EXPECT_TRUE(s->lay->lnz.empty());
  EXPECT_TRUE(s->lay->perm.empty());
  EXPECT_EQ(s->ip(1), kPhaseInit);
  EXPECT_TRUE(s->needs_init);
}

std::string report(const StateRefs& st) {
  testing::internal::CaptureStdout();
  SNLDL_STAT(st);
  // Text still held by the fio unit has to reach standard output before the capture ends, or it
  // would be missing from the returned string.
  fio::flush(fio::kStdout);
  return testing::internal::GetCapturedStdout();
}

TEST(SummaryReport, BeforeAnyMatrixAndAfterTheFactor) {
  SNLDL_STATE fresh;
  TestState t;
  Array1<std::int32_t> perm, iperm, xsuper, snode, xlnz, xlindx, lindx, eqflag;
  Array1<double> lnz;
  StateRefs empty{perm, iperm, xsuper, snode, xlnz, xlindx, lindx, lnz, eqflag, t.ipar, t.rpar, t.needs_init};
  SNLDL_LOAD(empty, fresh);
  EXPECT_EQ(report(empty), "\n SNLDL: Yet Another MME Solver  Version 0.9.10          \n" +
                               std::string(60, '-') + "\n  No sparse matrix is given.\n");

  const zav::test::Dense m = mme_like(12, 3, 1.0);  // one dense supernode
  auto s = factored(m);
  // With a single supernode of 12 columns, the last width is 12, the most frequent width occurs
  // once and its ratio is 100 percent. Labels and padding are matched letter for letter.
  const std::string r = report(s->refs());
  EXPECT_NE(r.find("   No. of Equations                =          12\n"), std::string::npos);
  EXPECT_NE(r.find("   Ordering Method                 =         AMD\n"), std::string::npos);
  EXPECT_NE(r.find("   Factor Type                     =         LDL\n"), std::string::npos);
  EXPECT_NE(r.find("   No. of Cols. in the Last SN.    =          12\n"), std::string::npos);
  EXPECT_NE(r.find("   Its Count                       =           1\n"), std::string::npos);
  EXPECT_NE(r.find("   Its Ratio (%)                   =   100.00000\n"), std::string::npos);
  // Four printed digits hide the single precision rounding of the two tolerances.
  EXPECT_NE(r.find("   Tolerances for Kachman mod.     =   1.000E-09   1.000E-08\n"), std::string::npos);
  EXPECT_NE(r.find("   No. of Constraints              =           0\n"), std::string::npos);
  EXPECT_NE(r.find("   Symboloc Fact.            (sec) =         0.0         0.0\n"), std::string::npos);
  EXPECT_EQ(r.substr(r.size() - 2), "\n\n");
}

TEST(SummaryReport, WidthMode) {
  struct Case {
    std::vector<std::int32_t> xsuper;
    std::int32_t width, count;
  };
  // The entries are first columns, closed by one past the last column. {1, 4, 6} gives widths 3
  // and 2, once each, and 2 is expected; {1, 2, 3, 6, 9, 11} gives 1, 1, 3, 3, 2, and 1 is
  // expected over 3. On a tie the smaller width wins, wherever it stands.
  for (const Case& c : {Case{{1, 4, 6}, 2, 1}, Case{{1, 2, 3, 6, 9, 11}, 1, 2}}) {
    Array1<std::int32_t> x(static_cast<std::int64_t>(c.xsuper.size()));
    for (std::size_t k = 0; k < c.xsuper.size(); ++k) x(static_cast<std::int64_t>(k) + 1) = c.xsuper[k];
    std::int32_t w = 0, n = 0;
    // The first argument is the number of supernodes, one less than the number of entries.
    snldl_sn_width_mode(static_cast<std::int32_t>(c.xsuper.size()) - 1, x, w, n);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(n, c.count);
  }
}

}  // namespace
}  // namespace zav::snldl::test

namespace zav::snldl::test {
namespace {

// Elimination gives l21 = 2 / 4 = 0.5 and the second pivot 5 - 0.5 * 0.5 * 4 = 4. The print shows
// the pivots on the diagonal in place of the unit diagonal of L.
TEST(SummaryReport, FactorPrintShowsTheStoredValues) {
  // [[4, 2], [2, 5]]: LDL' with d = 4, 4 and l21 = 0.5.
  zav::test::Dense m(2);
  m(0, 0) = 4;
  m.set_sym(1, 0, 2);
  m(1, 1) = 5;
  auto s = symbolic_state(m, 2, 2);
  StateRefs st = s->refs();
  testing::internal::CaptureStdout();
  // Before the factorisation nothing may be printed, not even the title. Both calls share one
  // capture, so stray text would appear ahead of the L.
  snldl_print_factor(st, "none yet");
  std::int32_t rank = 0;
  ASSERT_EQ(SNLDL_NUMFAC(st, 2, s->csr.ia, s->csr.ja, s->csr.a, rank), 0);
  snldl_print_factor(st, "L", "F5.2");
  fio::flush(fio::kStdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "L\n 4.00 0.00\n 0.50 4.00\n");
}

}  // namespace
}  // namespace zav::snldl::test
