/*
 * Checks the solution file SOL, the printed listing and the error exits of SOLWRITE. The fixtures
 * fill the shared tables, the solution vector and the PEV vector, write CODE_TABLE to be read on
 * unit 54 and open SOL on unit 8; a run of SOLWRITE then joins each code-table record with its
 * solution. The tests compare the file lines, the captured listing and the vectors, which SOLWRITE
 * can change in place. A small model with a dense solve supplies expected numbers, and large
 * artificial tables exercise page breaks, long reads and long writes. Fatal input errors are run
 * in a child process, since they end the program.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "common/child_output.h"
#include "common/fio/format.h"
#include "common/fio/units.h"
#include "mme/solution_file.h"
#include "post_fixture.h"

namespace {

using namespace zav::mme;
using post_test::Entry;
using post_test::field;
using post_test::Record;
using zav::Array2;

// Sire model y = herd + sex + sire + e, one trait. herd and sex both have
// all their levels, so sex level 2 (equation 4) is redundant and restricted.
// Equations: herd 1-2, sex 3-4, sire 5-7. sigma_e^2 = 2, sigma_s^2 = 0.5.
class SireModel : public post_test::PostFixture {
 protected:
  post_test::DenseSystem sys{7};
  std::vector<Record> recs;

  void SetUp() override {
    PostFixture::SetUp();
    set_sizes(
        {.ints = 6, .reals = 1, .fixed = 2, .levels = 2, .random_start = 4, .random_levels = 3});
    tab.IMETHOD = 30;
    // Sex levels start behind the two herd levels, so sex level s has equation 2 + s; the design
    // rows below use the same offset.
    tab.NBEGF(1, 2) = 2;
    set_trait(MODEL(1), "WEIGHT", 1, {1, 2}, 1);
    MODEL(1).f_ef_name(1) = "HERD";
    MODEL(1).f_ef_name(2) = "SEX";
    set_random(RMAT(1), "I", 1, {{1, 3, 1}});
    // The residual variance 2.0 and its inverse 0.5 must agree with each other and with the rinv
    // given to every record below.
    Array2<double> cov(1, 1, 2.0), inv(1, 1, 0.5);
    set_residual(cov, {inv});
    store.NFIXEQ = 4;
    post.I_EQ_REST = {4};

    // The columns are herd, sex and sire. The last record has sire 0, an unknown sire, so it
    // counts for herd 2 and sex 1 but for no sire level.
    const std::int32_t data[][3] = {{1, 1, 1}, {1, 2, 2}, {2, 1, 3}, {2, 2, 1},
                                    {1, 1, 3}, {2, 2, 2}, {2, 1, 0}};
    const float y[] = {10.0f, 12.0f, 15.0f, 13.5f, 11.0f, 16.0f, 14.0f};
    for (int i = 0; i < 7; ++i) {
      Record r;
      const auto [h, s, sire] = std::tuple(data[i][0], data[i][1], data[i][2]);
      r.ints = {h, s, sire, 1, 1, i + 1};
      r.reals = {y[i]};
      // The first number of each entry is the equation. Record 3 (herd 2, sex 1, sire 3) therefore
      // contributes to equations 2, 3 and 7.
      r.design = {{h, 1, 1.0}, {2 + s, 1, 1.0}};
      if (sire > 0) r.design.push_back({4 + sire, 1, 1.0});
      r.rinv.assign(1, 1, 0.5);
      recs.push_back(r);
    }
    sys.add_records(recs, 1);
    // The sires are unrelated, so the inverse of their variance, 1 / 0.5 = 2, is added to the
    // diagonals of equations 5 to 7 only.
    for (int l = 1; l <= 3; ++l) sys.add(4 + l, 4 + l, 2.0);
    // Each record has one herd and one sex, so the two herd columns add up to the same as the two
    // sex columns and the system is singular. Equation 4 has to be restricted before the solve for
    // this reason.
    sys.restrict_eq(4);
    sys.solve();
    set_solution(sys);
    // One record per level, in equation order, with the arguments code, number of records and
    // level. The counts must follow the data above: herd 1 occurs in records 1, 2 and 5, which
    // gives 3, and each sire occurs twice because the record without a sire is not counted.
    write_code_table({post_test::level_record(10, 3, 1), post_test::level_record(20, 4, 2),
                      post_test::level_record(1, 4, 1), post_test::level_record(2, 3, 2),
                      post_test::level_record(101, 2, 1), post_test::level_record(102, 2, 2),
                      post_test::level_record(103, 2, 3)});
    // A longer file left by an earlier run: nothing of it may remain.
    dir.write("SOL", std::string(2000, 'x') + "\n");
    open_solution_file();
  }
};

std::string rtrim(std::string s) {
  // For a string of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
  // whole string is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

TEST_F(SireModel, SolutionsWithStandardErrors) {
  // The dense solve reproduces the right-hand side.
  for (int i = 1; i <= 7; ++i) {
    double v = 0;
    for (int j = 1; j <= 7; ++j) v += sys.C(i, j) * sys.sol(j);
    EXPECT_NEAR(v, sys.rhs(i), 1e-12);
  }
  std::int32_t status = -1;
  const std::string listing = solwrite(4, status);
  EXPECT_EQ(status, 0);
  const auto lines = post_test::file_lines(dir, "SOL");
  // One header line and seven equations, so the line at index i belongs to equation i.
  ASSERT_EQ(lines.size(), 8u);
  // The header carries the option 4, the 7 equations and the 2 real values held by each record;
  // with option 1 the last of these becomes 1.
  EXPECT_EQ(rtrim(lines[0]),
            "0  4  7   2           0           0           0         0.00000             0.00000");
  // cls is 2 for fixed levels and 3 for sire levels, and f4 tells herd (1) from sex (2) among the
  // fixed ones. eq is not a field of the file; it finds the solution and the diagonal of the
  // inverse to compare with.
  struct Want {
    int cls, f2, f3, f4, code, nrec, level, eq;
  } want[] = {{2, 1, 0, 1, 10, 3, 1, 1}, {2, 1, 0, 1, 20, 4, 2, 2},  {2, 1, 0, 2, 1, 4, 1, 3},
              {2, 1, 0, 2, 2, 3, 2, 4},  {3, 1, 1, 1, 101, 2, 1, 5}, {3, 1, 1, 1, 102, 2, 2, 6},
              {3, 1, 1, 1, 103, 2, 3, 7}};
  for (int i = 0; i < 7; ++i) {
    const std::string& l = lines[i + 1];
    const Want& w = want[i];
    EXPECT_EQ(std::stoi(field(l, 1, 1)), w.cls) << l;
    EXPECT_EQ(std::stoi(field(l, 2, 4)), w.f2) << l;
    EXPECT_EQ(std::stoi(field(l, 5, 7)), w.f3) << l;
    EXPECT_EQ(std::stoi(field(l, 8, 11)), w.f4) << l;
    EXPECT_EQ(std::stoi(field(l, 12, 23)), w.code) << l;
    EXPECT_EQ(std::stoi(field(l, 24, 35)), w.nrec) << l;
    EXPECT_EQ(std::stoi(field(l, 36, 47)), w.level) << l;
    const double se = w.eq == 4 ? 0.0 : std::sqrt(sys.Cinv(w.eq, w.eq));
    // The file holds six significant digits, so rounding alone can give a relative error of up to
    // 5e-6; the tolerance of 1e-5 leaves room for that.
    EXPECT_NEAR(std::stod(field(l, 48, 67)), sys.sol(w.eq), 1e-5 * (1 + std::fabs(sys.sol(w.eq))));
    // For equation 4 the tolerance is 1e-5 * 0 = 0, so its standard error must be exactly zero.
    EXPECT_NEAR(std::stod(field(l, 68, 87)), se, 1e-5 * se) << l;
  }
  // The redundant level: solution 0 and, being restricted, standard error 0.
  EXPECT_EQ(std::stod(field(lines[4], 48, 67)), 0.0);
  // Option 4 changes the vector as well as the file: this element is 1 before the call, as the
  // test with option 2 shows, and a plain square root would have left it at 1.
  EXPECT_EQ(store.PEV(4), 0.0);

  const auto has = [&](const std::string& s) { return listing.find(s) != std::string::npos; };
  EXPECT_TRUE(has("\n\n\n\n         BLUE for fixed and BLUP for random effects\n\n\n"));
  EXPECT_TRUE(has(" First 250 equations for Trait: WEIGHT    Fixed Effect: SEX     \n"));
  EXPECT_TRUE(has("           Code     N-obs           Eq-no" + std::string(14, ' ') + "BLUE" +
                  std::string(15, ' ') + "SE"));
  EXPECT_TRUE(has(" First 250 equations for Random Factor   1 (variance structure: I(x)G0)\n"));
  EXPECT_TRUE(has("           Code  N-obs  Number Trait      Eq-no" + std::string(11, ' ') +
                  "BLUP" + std::string(16, ' ') + "SEP"));
  EXPECT_TRUE(has("            20         4               2   ")) << listing;
  EXPECT_TRUE(has("            103      2    1    WEIGHT          7")) << listing;
  // The main heading takes 7 lines, and each of the three tables takes 5 heading lines plus its
  // levels: 2 for herd, 2 for sex and 3 for sire, 29 in all. The page breaks depend on this count.
  EXPECT_EQ(run.line_count, 7 + 5 + 2 + 5 + 2 + 5 + 3);
}

TEST_F(SireModel, ValuesBelowSinglePrecisionTinyAreZeroInFileAndVector) {
  // The limit is the single precision value widened to double, which is not the same number as the
  // double 1.0e-13; the comparisons below need the exact limit.
  const double tiny = static_cast<double>(1.0e-13f);
  // The largest double below the limit must become zero, while a value whose size equals the limit
  // must stay, so the pair pins down a strict comparison on the absolute value.
  store.sol(6) = std::nextafter(tiny, 0.0);
  store.sol(7) = -tiny;
  store.PEV(7) = 4.0;
  std::int32_t status = -1;
  solwrite(2, status);  // the second vector's raw values: tested too
  EXPECT_EQ(store.sol(6), 0.0);
  EXPECT_EQ(store.sol(7), -tiny);
  const auto lines = post_test::file_lines(dir, "SOL");
  EXPECT_EQ(std::stod(field(lines[6], 48, 67)), 0.0);
  // The second value is 4.00000 and not 2.00000: option 2 writes the vector as it is, without a
  // square root.
  EXPECT_EQ(rtrim(field(lines[7], 48, 87)), "       -0.100000E-12         4.00000");
  EXPECT_EQ(store.PEV(4), 1.0);  // option 2 leaves restricted equations as they are
}

TEST_F(SireModel, ScalingAndOneRealRecords) {
  post.scaling = 1;
  // The solutions written are multiplied by this factor, so equation 5 must show twice its dense
  // solution.
  post.SPRE.assign(1, 2.0);
  std::int32_t status = -1;
  solwrite(1, status);
  const auto lines = post_test::file_lines(dir, "SOL");
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(rtrim(lines[0]), "0  1  7   1           0           0           0         0.00000");
  // Without a second value a record ends at column 67, where the first real field (columns 48 to
  // 67) stops.
  for (const std::string& l : lines) EXPECT_LE(l.size(), 67u) << l;
  EXPECT_NEAR(std::stod(field(lines[5], 48, 67)), 2.0 * sys.sol(5), 1e-5);
}

TEST_F(SireModel, OptionErrors) {
  std::int32_t status = 0;
  // Writes a first file, then fails on options that leave it untouched.
  solwrite(4, status);
  const std::string before = dir.read("SOL");
  zav::fio::open(8, {.file = "SOL"});  // kept as it is
  // Both values are refused by the first check of the option, before the file is touched.
  for (std::int32_t bad : {30, -1}) {
    const std::string text = solwrite(bad, status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(text.find("ERROR: Wrong options for writing/printing solutions !"),
              std::string::npos);
    EXPECT_NE(text.find(" Specified option: "), std::string::npos);
    EXPECT_NE(text.find("Legal options are: 0,1,2,3,4,11,21,12,22,13,23"), std::string::npos);
  }
  EXPECT_EQ(dir.read("SOL"), before);
  // A ones digit outside 0..6 rewinds the file first but writes nothing.
  const std::string text = solwrite(17, status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find(" SOLWRITE - Illegal options :            7"), std::string::npos) << text;
  EXPECT_EQ(dir.read("SOL"), before);
}

TEST_F(SireModel, NamedOptionsWriteWhatTheirCodesWrite) {
  using zav::mme::SolScope;
  using zav::mme::SolSecond;
  // In the two-digit codes the tens digit selects the scope and the ones digit the treatment of
  // the second vector: 16 is scope 1, without groups, with treatment 6.
  const struct {
    std::int32_t code;
    zav::mme::SolWriteOptions options;
  } cases[] = {{0, {SolScope::all, SolSecond::as_is}},
               {1, {SolScope::all, SolSecond::none}},
               {3, {SolScope::all, SolSecond::zero}},
               {4, {SolScope::all, SolSecond::square_root}},
               {12, {SolScope::without_groups, SolSecond::as_is_listed}},
               {16, {SolScope::without_groups, SolSecond::root_of_random}}};
  for (const auto& c : cases) {
    // A copy, because a run can change PEV in place. Without restoring it, the second run of
    // option 4 would take roots of values that are already roots.
    const auto store_before = store.PEV;
    std::int32_t status = -1;
    const int lines_before = run.line_count;
    const std::string by_code = solwrite(c.code, status);
    EXPECT_EQ(status, 0);
    const std::string file_by_code = dir.read("SOL");
    const int lines_by_code = run.line_count;
    store.PEV = store_before;
    // The line count decides where pages break, so both runs must start from the same count to
    // print the same listing.
    run.line_count = lines_before;
    open_solution_file();
    testing::internal::CaptureStdout();
    zav::mme::PostContext cx = context();
    zav::mme::SOLWRITE(cx, c.options, store.sol, store.PEV, 0);
    // The text of unit 6 must be flushed before the captured output is fetched, and unit 8 closed
    // before SOL is read back; otherwise the comparison could miss buffered text.
    zav::fio::flush(6);
    zav::fio::close(8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), by_code) << "option " << c.code;
    EXPECT_EQ(dir.read("SOL"), file_by_code) << "option " << c.code;
    EXPECT_EQ(run.line_count, lines_by_code) << "option " << c.code;
    // The next case starts from the same vector, line count and newly opened file as this one did.
    store.PEV = store_before;
    run.line_count = lines_before;
    open_solution_file();
  }
}

TEST_F(SireModel, NoTablesForOptionsZeroAndThree) {
  std::int32_t status = -1;
  const std::string text = solwrite(3, status);
  EXPECT_NE(text.find("BLUE for fixed and BLUP for random effects"), std::string::npos);
  // The main heading is printed but no table follows, while the file still gets its header and all
  // seven records.
  EXPECT_EQ(text.find("First 250"), std::string::npos);
  const auto lines = post_test::file_lines(dir, "SOL");
  ASSERT_EQ(lines.size(), 8u);
  // Starts at 1 to pass over the header; option 3 writes zero as the second value of every record.
  for (std::size_t i = 1; i < lines.size(); ++i)
    EXPECT_EQ(std::stod(field(lines[i], 68, 87)), 0.0) << lines[i];
}

TEST_F(SireModel, ShortCodeTableEndsTheRun) {
  struct Case {
    std::vector<std::vector<std::int32_t>> table;
    // The first table ends after one record, so the read for herd level 2 meets the end of the
    // file (-1). In the second table, record 2 names level 3 of an effect that has only 2 levels.
    std::string message;
  } cases[] = {
      {{post_test::level_record(10, 3, 1)}, " READ  CODE_TABLE - iostat =           -1"},
      {{post_test::level_record(10, 3, 1), post_test::level_record(20, 4, 3)},
       "level number out of range in CODE_TABLE, record 2"},
  };
  for (const Case& c : cases) {
    // The child closes unit 54 before it replaces the table and opens it again, so that reading
    // starts at the first record of the new file. The empty pattern accepts any error output; the
    // message itself is looked for in the file "screen".
    EXPECT_EXIT(ZAV_CHILD(dir,
                          {
                            zav::fio::close(54);
                            post_test::write_int_records(dir / "CODE_TABLE", c.table);
                            zav::fio::open(54, {.file = "CODE_TABLE",
                                                .status = zav::fio::Status::Old,
                                                .form = zav::fio::Form::Unformatted});
                            std::int32_t status = 0;
                            PostContext cx = context();
                            SOLWRITE(cx, 4, status, store.sol, store.PEV, 0);
                          }),
                ::testing::ExitedWithCode(16), "");
    EXPECT_NE(dir.read("screen").find(c.message), std::string::npos) << dir.read("screen");
  }
}

// Long tables: a fixed effect of 300 levels and a two-component random
// factor of 130 levels (260 lines); each table stops at 250 lines while
// the file holds every record, and the tables continue over new pages.
class LongTables : public post_test::PostFixture {
 protected:
  // One trait with one fixed effect of `levels` levels and no random factor.
  void one_fixed_effect(std::int32_t levels) {
    tab.NTRAIT = 1;
    tab.NRANDOM = 0;
    tab.NBEGF.assign(1, 1, 0);
    // With an offset of 0 and no other effect, the equation number equals the level number.
    // Callers must size sol and PEV to the same number of levels.
    tab.NLEV.assign(1, 1, levels);
    tab.NBEGREG.assign(1, 1, 0);
    MODEL.assign(1, zav::modelinfo::ModelRecord{});
    set_trait(MODEL(1), "Y", 1, {1}, 1);
    RMAT.assign(1, zav::modelinfo::RmatRecord{});
    store.neq = levels;
  }
};

TEST_F(LongTables, TablesStopAt250Lines) {
  tab.NTRAIT = 1;
  tab.NRANDOM = 1;
  tab.NBEGF.assign(1, 1, 0);
  tab.NLEV.assign(1, 1, 300);
  tab.NBEGREG.assign(1, 1, 0);
  tab.NBEGRA.assign(1, 300);
  tab.NRALEV.assign(1, 130);
  MODEL.assign(1, zav::modelinfo::ModelRecord{});
  set_trait(MODEL(1), "Y", 1, {1}, 1);
  RMAT.assign(2, zav::modelinfo::RmatRecord{});
  set_random(RMAT(1), "PED", 2, {{1, 2, 1}, {1, 2, 2}});
  // 300 fixed equations and 130 levels times 2 components of the random factor: 300 + 260 = 560.
  store.neq = 560;
  store.sol.assign(560, 0.5);
  store.PEV.assign(560, 0.25);
  std::vector<std::vector<std::int32_t>> ct;
  // The fixed codes start above 100000 and the random codes above 200000, so the count below can
  // tell the two tables apart and does not take headings or other numbers for table lines.
  for (int l = 1; l <= 300; ++l) ct.push_back(post_test::level_record(100000 + l, 1, l));
  for (int l = 1; l <= 130; ++l) ct.push_back(post_test::id_record(200000 + l, 1, l));
  write_code_table(ct);
  open_solution_file();
  std::int32_t status = -1;
  const std::string text = solwrite(4, status);
  EXPECT_EQ(status, 0);
  int fixed = 0, random = 0;
  for (const std::string& l : zav_test::lines_of(text)) {
    // Columns 2 to 15 hold the code, so shorter lines cannot be table lines. Text that is not a
    // number gives 0 from strtol and falls outside both ranges.
    if (l.size() < 15 || l[0] != ' ') continue;
    const std::string code = field(l, 2, 15);
    if (code.find_first_not_of(' ') == std::string::npos) continue;
    const long v = std::strtol(code.c_str(), nullptr, 10);
    if (v > 100000 && v <= 100300) ++fixed;
    if (v > 200000 && v <= 200130) ++random;
  }
  EXPECT_EQ(fixed, 250);
  // Lines are counted, not levels: at two lines per level, 250 lines amount to 125 of the 130
  // levels.
  EXPECT_EQ(random, 250);
  EXPECT_EQ(post_test::file_lines(dir, "SOL").size(), 1u + 300u + 260u);
  EXPECT_GE(post_test::count_of(text, "ZAV4V6"), 6);
  // The type "PED" gives the word Animal and the structure A(x)G0, where the type "I" of the sire
  // model gives I(x)G0 without that word.
  EXPECT_NE(
      text.find(" First 250 Animal equations for Random Factor   1 (variance structure: A(x)G0)"),
      std::string::npos);
}

// A code table of more records than are read ahead at once, damaged past
// the first of them: the run stops at the damaged record with the message
// of a read of it alone.
TEST_F(LongTables, DamageFarIntoTheCodeTableStopsAtItsRecord) {
  const std::int32_t levels = 9000;
  one_fixed_effect(levels);
  store.sol.assign(levels, 0.5);
  store.PEV.assign(levels, 0.25);
  // Level records are 32 bytes with their markers.
  const struct {
    std::int32_t bad_level_at;  // 0: none
    std::uintmax_t bytes;       // the file cut to this length
    std::string message;
  } cases[] = {
      {0, 32u * 6000u + 12u, " READ  CODE_TABLE - iostat =         5017"},
      {0, 32u * 8191u, " READ  CODE_TABLE - iostat =           -1"},
      {0, 32u * 8192u, " READ  CODE_TABLE - iostat =           -1"},
      {4500, 32u * 9000u, "level number out of range in CODE_TABLE, record 4500"},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<std::int32_t>> ct;
    for (std::int32_t l = 1; l <= levels; ++l)
      ct.push_back(post_test::level_record(10 + l, 1, l == c.bad_level_at ? levels + 1 : l));
    // The child opens the solution file itself, as this test has not opened it before; each case
    // writes its own complete table and then cuts it to length.
    EXPECT_EXIT(ZAV_CHILD(dir,
                          {
                            zav::fio::close(54);
                            post_test::write_int_records(dir / "CODE_TABLE", ct);
                            std::filesystem::resize_file(dir / "CODE_TABLE", c.bytes);
                            zav::fio::open(54, {.file = "CODE_TABLE",
                                                .status = zav::fio::Status::Old,
                                                .form = zav::fio::Form::Unformatted});
                            open_solution_file();
                            std::int32_t status = 0;
                            PostContext cx = context();
                            SOLWRITE(cx, 4, status, store.sol, store.PEV, 0);
                          }),
                ::testing::ExitedWithCode(16), "");
    EXPECT_NE(dir.read("screen").find(c.message), std::string::npos) << dir.read("screen");
  }
}

// A file of more records than one batch of the writer holds, several times
// over: every line is the record of its level, in the order of the code
// table, with the text of a write of that record alone.
TEST_F(LongTables, ManyLevelsKeepTheirOrderAndText) {
  const std::int32_t levels = 100000;
  one_fixed_effect(levels);
  store.sol.assign(levels, 0.0);
  store.PEV.assign(levels, 0.0);
  for (std::int32_t l = 1; l <= levels; ++l) {
    // The values run from 0.63 at level 1 to about -37000 at level 100000, so the number of
    // decimals printed changes along the file.
    store.sol(l) = 1.0 / l - 0.37 * l;
    store.PEV(l) = 1.0 + 1e-3 * l;
  }
  std::vector<std::vector<std::int32_t>> ct;
  // Code, count and level differ from each other (7 * l, l % 9, l), so swapped fields or a record
  // out of place would show.
  for (std::int32_t l = 1; l <= levels; ++l) ct.push_back(post_test::level_record(7 * l, l % 9, l));
  write_code_table(ct);
  open_solution_file();
  std::int32_t status = -1;
  (void)solwrite(4, status);
  ASSERT_EQ(status, 0);
  const std::vector<std::string> lines = post_test::file_lines(dir, "SOL");
  ASSERT_EQ(lines.size(), 1u + static_cast<std::size_t>(levels));
  // Lines at the ends of the writer's batches, as a write of each record
  // alone gives them, and a digest of the whole file.
  const std::pair<std::size_t, const char*> expected[] = {
      {1,
       "2  1  0   1           7           1           1        0.630000             1.00050    "},
      {2,
       "2  1  0   1          14           2           2       -0.240000             1.00100    "},
      {8192,
       "2  1  0   1       57344           2        8192        -3031.04             3.03183    "},
      {8193,
       "2  1  0   1       57351           3        8193        -3031.41             3.03200    "},
      {16385,
       "2  1  0   1      114695           5       16385        -6062.45             4.16953    "},
      {99999,
       "2  1  0   1      699993           0       99999        -36999.6             10.0498    "},
      {100000,
       "2  1  0   1      700000           1      100000        -37000.0             10.0499    "},
  };
  for (const auto& [level, text] : expected) EXPECT_EQ(lines[level], text) << "level " << level;
  // The digest covers the header and the many lines not listed above. Its expected value has to be
  // computed again whenever the record format, the number of levels or the formulas for the test
  // values change.
  std::uint64_t digest = 14695981039346656037u;  // FNV-1a over the lines and their ends
  for (const std::string& line : lines) {
    for (const char c : line + '\n')
      digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  EXPECT_EQ(digest, 0x745a46cd65239cbau);
}

}  // namespace
