// The statistics report and spfac_nzu, the ordering file of options 10
// and 70, and the failure decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/child_output.h"
#include "common/fio/list_output.h"
#include "spfac_driver.h"

namespace {

using spfac_test::Driver;
using zav::test::Dense;
using zav::test::to_csr_upper;

// Messages pile up over the life of a driver, so the length before option 80 is cut off and the
// line indexes in the tests count from the start of the latest report.
std::vector<std::string> report_lines(Driver& d) {
  const std::string before = d.messages();
  d.call(80);
  EXPECT_EQ(d.x.flag, 0);
  return zav_test::lines_of(d.messages().substr(before.size()));
}

TEST(Report, LinesAndNzuRoundTrip) {
  const Dense m = zav::test::random_spd(30, 3, 4);
  Driver d(to_csr_upper(m));
  d.factorise();
  d.solve(std::vector<double>(30, 1.0));
  d.solve(std::vector<double>(30, 2.0));
  d.x.rank = 29;  // printed as passed
  std::vector<std::string> lines = report_lines(d);
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[1], "               **** SPFAC ***");
  EXPECT_EQ(lines[3].size(), 29u);
  EXPECT_EQ(lines[6], "              SPARSE STATISTICS");
  EXPECT_EQ(lines[7], "      DIMENSION OF MATRIX     =                       30");
  // A label with its equals sign takes 31 columns and the value is right-aligned in the next 25,
  // here 23 blanks and two digits. That makes 56 columns, the length also expected of the CPU time
  // line.
  EXPECT_EQ(lines[8].substr(31), std::string(23, ' ') + "29");
  // The size of the workspace depends on the driver, so the expected text is built from navail:
  // list output without its first character, behind 14 blanks.
  EXPECT_EQ(lines[9].substr(31), zav::fio::list_text(d.x.navail).substr(1).insert(0, 14, ' '));
  EXPECT_EQ(lines[11].substr(0, 31), "      NZE IN UPPER TRIANGULAR =");
  // The report adds the order, 30, to st.nze_upper, whereas the factor count below it is printed
  // as stored.
  EXPECT_EQ(std::stoll(lines[11].substr(31)), 30 + d.st.nze_upper);
  EXPECT_EQ(std::stoll(lines[12].substr(31)), d.st.nze_factor);
  EXPECT_EQ(lines[14], "      NO. OF CALLS SOLVE      =                        2");
  EXPECT_EQ(lines[18].substr(0, 31), "      TOTAL CPU TIME IN SPFAC =");
  EXPECT_EQ(lines[18].size(), 56u);
  EXPECT_NE(lines[18].find('.'), std::string::npos);

  // After a subset solve the six lines of its statistics appear.
  std::vector<std::int32_t> list{3};
  std::vector<double> v{1.0}, sol(1);
  d.x.list_rhs = list;
  d.x.v_rhs = v;
  d.x.sol = sol;
  d.x.n_rhs = 1;
  // With same_list 1 the solution is wanted at the right-hand-side equation itself, so no solution
  // list is set. Option 51 has to come before the first 52.
  d.x.same_list = 1;
  d.run(51);
  d.run(52);
  lines = report_lines(d);
  // The subset lines are inserted, not appended: 25 + 6 = 31, and index 18, the CPU time line in
  // the first report, now holds the first of them.
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[18].substr(0, 31), "      MAX NO. NODES           =");
  EXPECT_EQ(lines[20].substr(0, 31), "      AVG NO. NODES FPATH     =");
  EXPECT_EQ(lines[20].substr(31), std::string(20, ' ') + "1.000");

  // spfac_nzu reads the factor size back from a report on its unit.
  zav::RunContext run("ZAV4V6");
  const int unit = 81;
  ASSERT_TRUE(zav::fio::open(unit, {.file = (d.dir() / "report").string(),
                                    .status = zav::fio::Status::Replace})
                  .ok());
  // From here the report goes to the file on unit 81 instead of the driver's message unit. Nothing
  // rewinds the unit after the write, so spfac_nzu must itself get back to the start, and it
  // leaves the unit closed.
  d.x.iout = unit;
  d.call(80);
  std::int32_t nze = -1, status = -1;
  zav::spfac::spfac_nzu(run, unit, nze, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(nze, d.st.nze_factor);
  EXPECT_FALSE(zav::fio::is_open(unit));
}

// A line that does not match comes first, so the search has to go past it. Status starts at 5 to
// show that success stores 0.
TEST(Report, NzuReadsTheListedLine) {
  zav_test::ScratchDir dir;
  dir.write("r", "  other line\n      NZE IN FACTOR           =                    12345\n");
  ASSERT_TRUE(
      zav::fio::open(82, {.file = (dir / "r").string(), .status = zav::fio::Status::Old}).ok());
  zav::RunContext run("ZAV4V6");
  std::int32_t nze = 0, status = 5;
  zav::spfac::spfac_nzu(run, 82, nze, status);
  EXPECT_EQ(nze, 12345);
  EXPECT_EQ(status, 0);
}

TEST(Report, NzuWithoutTheLineEndsTheRun) {
  zav_test::ScratchDir dir;
  // This label also begins with NZE IN, so a match on that much alone would wrongly accept the
  // file.
  dir.write("r", "      NZE IN UPPER TRIANGULAR =   5\n");
  // The failure ends the process, so the body runs in a child. The file is opened by its bare
  // name, which relies on the child working in the scratch directory.
  auto body = [] {
    zav::RunContext run("ZAV4V6");
    (void)zav::fio::open(83, {.file = "r", .status = zav::fio::Status::Old});
    std::int32_t nze = 0, status = 0;
    zav::spfac::spfac_nzu(run, 83, nze, status);
  };
  // The empty pattern accepts any stderr text; the messages are checked afterwards in the files
  // the child leaves behind.
  EXPECT_EXIT(ZAV_CHILD(dir, body()), ::testing::ExitedWithCode(16), "");
  EXPECT_NE(dir.read("screen").find("Number of non zeros in the factored matrix not found"),
            std::string::npos);
  EXPECT_NE(dir.read("ZAV4V6.log").find("ERROR in spfac_nzu"), std::string::npos);
}

// The ordering file: record 1, then PERM and IPERM ten to a record in
// 7-column fields; option 70 reads it back exactly.
TEST(OrderingFile, WrittenAndReadBack) {
  const Dense m = zav::test::random_spd(15, 2, 8);
  Driver d(to_csr_upper(m));
  d.run(10);
  const std::vector<std::string> rec = zav_test::lines_of(d.ordering_file());
  // Two vectors of 15 make 30 numbers, which fill three records of ten after record 1.
  ASSERT_EQ(rec.size(), 4u);
  EXPECT_EQ(rec[1].size(), 70u);
  EXPECT_EQ(rec[2].size(), 70u);
  EXPECT_EQ(rec[3].size(), 70u);
  // The first 2n words of the workspace hold PERM and then IPERM.
  const std::vector<std::int32_t> words(d.workspace().begin(), d.workspace().begin() + 30);
  const std::int64_t n_subs = d.st.n_subs;
  // IPERM follows PERM without a new record: it starts at the 16th number, the sixth of the second
  // vector record, hence column 5 * 7 = 35.
  EXPECT_EQ(std::stoi(rec[2].substr(35, 7)), words[15]);  // IPERM(1) after PERM(15)
  // Clearing the vectors and n_subs ensures that what is compared below came from the file.
  std::fill(d.workspace().begin(), d.workspace().begin() + 30, 0);
  d.st.n_subs = 0;
  d.run(70);
  EXPECT_EQ(std::vector<std::int32_t>(d.workspace().begin(), d.workspace().begin() + 30), words);
  EXPECT_EQ(d.st.n_subs, n_subs);
  // The same factorisation follows from the ordering read back.
  d.run(20);
  d.run(40);
  EXPECT_EQ(d.x.rank, 15);
}

TEST(OrderingFile, WrongSizeAndBadVectors) {
  const Dense m = zav::test::random_spd(12, 2, 8);
  Driver twelve(to_csr_upper(m));
  twelve.run(10);
  const std::int64_t subs12 = twelve.st.n_subs;
  Driver ten(to_csr_upper(zav::test::random_spd(10, 2, 9)));
  ten.set_words(100);
  // The second driver reads the unit the first one wrote, so option 70 finds order 12 where 10 is
  // required.
  ten.x.ioor = twelve.ordering_unit;
  ten.call(70);
  EXPECT_EQ(ten.x.flag, -1);
  // Record 1 is stored before the size is rejected: after this FLAG -1, st.n_subs already holds
  // the file's value.
  EXPECT_EQ(ten.st.n_subs, subs12);
  const std::string msg = ten.messages();
  EXPECT_NE(msg.find("incorrect size of permutation vector"), std::string::npos);
  EXPECT_NE(msg.find("size           12  found; size           10  required"), std::string::npos);

  // An empty file: FLAG -1 without a message; a file whose vectors are not
  // a permutation pair: FLAG -2.
  zav_test::ScratchDir dir;
  dir.write("empty", "");
  // The order 3 agrees with the matrix, so the size test passes. PERM is then 1, 1, 3, which
  // repeats 1 and lacks 2, and cannot pair with IPERM 1, 2, 3.
  dir.write("bad", " 3 2\n      1      1      3      1      2      3\n");
  for (const auto& [name, flag] : {std::pair{"empty", -1}, std::pair{"bad", -2}}) {
    Driver three(zav::test::CsrUpper{3, {1, 2, 3, 4}, {1, 2, 3}, {1, 1, 1}});
    three.set_words(100);
    ASSERT_TRUE(zav::fio::open(three.ordering_unit,
                               {.file = (dir / name).string(), .status = zav::fio::Status::Old})
                    .ok());
    three.call(70);
    EXPECT_EQ(three.x.flag, flag) << name;
    // Both sides are truth values: the message must appear for FLAG -2 and must not for the empty
    // file.
    EXPECT_EQ(three.messages().find("error in unit IOOR ") != std::string::npos, flag == -2);
  }
}

struct ErrorCase {
  std::int32_t flag, option;
  std::string expect;  // a line the decoder prints
  std::string absent;  // a line it must not print
};

TEST(SpfacError, DecodesAndEndsTheRun) {
  // The text depends on flag and option together: 4001 means a short workspace under option 40 but
  // is unknown under 20, and 1 reads differently under 20 and 56. The absent text catches a
  // decoder that picks a neighbouring case.
  const std::vector<ErrorCase> cases = {
      {-99, 11, "This option is not implemented", "Error in restart"},
      {-1, 70, "Error in restart", "Unknown"},
      {1, 20, "COMPUTATIONS TERMINATED", "Error in checking"},
      {1, 56, "Error in checking solutions (Ax <> b)", "Unknown"},
      {4001, 40, "Not enough memmory for workspace", "Unknown"},
      {4001, 20, "Unknown error condition", "memmory"},
      {4002, 40, "Workspace needed passes 2147483647 words", "Unknown"},
      {2, 40, "Error in the matrix or lists passed to SPFAC", "Unknown"},
  };
  for (const ErrorCase& c : cases) {
    zav_test::ScratchDir dir;
    auto body = [&c] {
      // The trailing blanks of the name do not reach the log file, which is read below as
      // ZAVAI.log.
      zav::RunContext run("ZAVAI   ");
      zav::spfac::SPFAC_ERROR(run, c.flag, c.option, 1000, 2000);
    };
    EXPECT_EXIT(ZAV_CHILD(dir, body()), ::testing::ExitedWithCode(16), "");
    const std::string screen = dir.read("screen");
    EXPECT_NE(screen.find("ERROR IN SPFAC"), std::string::npos);
    EXPECT_NE(screen.find(c.expect), std::string::npos) << c.flag << " " << c.option;
    EXPECT_EQ(screen.find(c.absent), std::string::npos) << c.flag << " " << c.option;
    EXPECT_NE(screen.find("SPFAC called with option "), std::string::npos);
    // Every case passes 1000 and 2000, but the two sizes are required only where memory is the
    // cause.
    if (c.flag == 4001 && c.option == 40) {
      EXPECT_NE(screen.find("Available memory :         1000"), std::string::npos);
      EXPECT_NE(screen.find("Needed memory    :         2000"), std::string::npos);
    }
    const std::string log = dir.read("ZAVAI.log");
    EXPECT_NE(log.find("ERROR IN SPFAC"), std::string::npos);
    EXPECT_NE(log.find("exit code 16"), std::string::npos);
  }
  zav::RunContext run("ZAVAI");
  // Flag 0 is called in the test process itself, since an exit here would end the whole test
  // program.
  zav::spfac::SPFAC_ERROR(run, 0, 40, 1, 1);  // returns
}

}  // namespace
