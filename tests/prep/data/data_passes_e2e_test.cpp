// ZAV1 end to end on small data: the recoded records, the data summary,
// the data-file forms and compressed inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using zav_test::RunResult;
using zav_test::ScratchDir;

std::string data_text(const std::string& name) {
  return zav_test::read_file(zav_test::data_file("datapass/" + name));
}

using zav_test::values_of;

// The two-trait example: the directive file with its $DATA line replaced.
std::string directive(const std::string& data_line) {
  std::string d = data_text("two_traits.dir");
  const auto b = d.find("$DATA");
  const auto e = d.find('\n', b);
  return d.replace(b, e - b, data_line);
}

RunResult run_zav1(const ScratchDir& dir, const std::string& directive_text) {
  dir.write("run.dir", directive_text);
  return zav_test::run_program("ZAV1", dir, "run.dir");
}

// Records worked out by hand: records 3 (herd code 0) and 4 (no
// observation) are not written; record 2 has trait 2 missing, records 5
// and 6 lose trait 1 (missing weight, missing covariable).
// Integer record: herd level (trait 1), herd level (trait 2), animal level,
// pattern, pattern level, record number. Real record: covariable, y1, y2,
// weight of trait 1.
const std::vector<std::int32_t> kIout = {1, 1, 1, 3, 3, 1,  //
                                         2, 0, 2, 2, 2, 2,  //
                                         0, 2, 1, 1, 1, 5,  //
                                         0, 1, 2, 1, 1, 6};
const std::vector<float> kRout = {3,    10.5f, 20,   1,     //
                                  4,    11,    -999, 2,     //
                                  6,    13,    22,   -999,  //
                                  -999, 14,    23,   0.5f};

TEST(DataPasses, RecodedRecordsAndSummaryOfTheTwoTraitExample) {
  ScratchDir dir;
  dir.write("two_traits.dat", data_text("two_traits.dat"));
  const RunResult r = run_zav1(dir, data_text("two_traits.dir"));
  EXPECT_EQ(values_of<std::int32_t>(dir.read("RCDATA_I")), kIout) << r.out;
  EXPECT_EQ(values_of<float>(dir.read("RCDATA_R")), kRout);

  const std::string& out = r.out;
  for (const char* text :
       {"SUMMARY OF DATA FILE", "INPUT DATA OUT OF RANGE",
        "     3      spare            1",  // integer column 3 once, not used
        "     5      extra            1",  // real column 5 once, not used
        "No of records processed                            :         6",
        "No of Datapoints dropped for y1                    :         3",
        "No of Datapoints dropped for y2                    :         1",
        " y1                1            2    10.750000       0.35355339        10.500000        "
        "11.000000",
        " y2                2            3    21.666667        1.5275252        20.000000        "
        "23.000000",
        " y1          3   w              2    1.5000000       0.70710678        1.0000000        "
        "2.0000000",
        " y1          4   x              2    3.5000000       0.70710678        3.0000000        "
        "4.0000000",
        "           y1               2", "           y2               1         3"})
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
}

TEST(DataPasses, TwoFilesAndBinaryFormsGiveTheSameRecords) {
  // The example split into an integer and a real file, and written as a
  // binary stream (".BIN") and as unformatted records; the out-of-range
  // values of the text file are given as they are read there (0 and the
  // missing-value code).
  const std::vector<std::vector<double>> rec = {
      {1, 10, 5, 10.5, 20.0, 1.0, 3.0, 0},  {2, 20, 0, 11.0, -999, 2.0, 4.0, -999},
      {0, 10, 1, 12.0, 21.0, 1.0, 5.0, 0},  {1, 30, 1, -999, -999, 1.0, 2.0, 0},
      {2, 10, 1, 13.0, 22.0, -999, 6.0, 0}, {1, 20, 1, 14.0, 23.0, 0.5, -999, 0}};
  std::string ints, reals, stream, sequential;
  for (const auto& v : rec) {
    std::string b;
    for (int i = 0; i < 3; ++i) {
      ints += std::to_string(static_cast<long>(v[i])) + (i < 2 ? " " : "\n");
      const std::int32_t x = static_cast<std::int32_t>(v[i]);
      b.append(reinterpret_cast<const char*>(&x), 4);
    }
    for (int i = 3; i < 8; ++i) {
      reals += std::to_string(v[i]) + (i < 7 ? " " : "\n");
      const float x = static_cast<float>(v[i]);
      b.append(reinterpret_cast<const char*>(&x), 4);
    }
    stream += b;
    const std::int32_t len = static_cast<std::int32_t>(b.size());
    const std::string marker(reinterpret_cast<const char*>(&len), 4);
    sequential += marker + b + marker;
  }
  struct Form {
    std::string data_line;
    std::vector<std::pair<std::string, std::string>> files;
  } forms[] = {
      {"$DATA ASCII (3,5,-999) ints.dat reals.dat", {{"ints.dat", ints}, {"reals.dat", reals}}},
      {"$DATA BINARY (3,5,-999) data.BIN", {{"data.BIN", stream}}},
      {"$DATA BINARY (3,5,-999) data.bin", {{"data.bin", sequential}}}};
  for (const auto& f : forms) {
    ScratchDir dir;
    for (const auto& [name, text] : f.files) dir.write(name, text);
    const RunResult r = run_zav1(dir, directive(f.data_line));
    EXPECT_EQ(values_of<std::int32_t>(dir.read("RCDATA_I")), kIout) << f.data_line << r.out;
    EXPECT_EQ(values_of<float>(dir.read("RCDATA_R")), kRout) << f.data_line;
  }
}

// Text records are read list-directed, so a record may go on over several
// lines: the listing counts every record that does not fill exactly its own
// line (short, long, incomplete at the end), names the first of each with
// the values its line held against the 8 a record takes, and the run log
// warns; the listing also names the variable names cut to 8 characters. A
// line short of one value takes the first of the next line and skips the
// rest of it; a line with a value too many loses it; a last record short of
// values is not read.
TEST(DataPasses, RecordsOverSeveralLinesAndCutNamesAreNamedInTheListing) {
  const std::string joined =
      "1 10 5 10.5 20.0 1.0 3.0 0.0\n2 20 1 11.0 -999 2.0 4.0 0\n"
      "0 10 1 12.0 21.0 1.0 5.0 0\n1 30 1 -999 -999 1.0 2.0 0\n";
  const char* kSpanned = "do not fill exactly their own line";
  struct Case {
    const char* name;
    std::string data_line, variables;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> listed;  // texts in the listing
    bool spanned, cut;
    std::string logged = {};  // the run log's warning
  } cases[] = {
      // Record 6 of the example stands on two lines.
      {"example",
       "$DATA ASCII (3,5,-999) two_traits.dat",
       "",
       {{"two_traits.dat", data_text("two_traits.dat")}},
       {"NOTE: 1 data record(s) do not fill exactly their own line:",
        "      1 short: the first is record 6, its line holds 3 values, a record takes 8; it "
        "takes the rest from the next line, whose values beyond it are skipped",
        "No of records processed                            :         6"},
       true,
       false,
       "WARNING - 1 data record(s) do not fill exactly their own line\n"
       "            1 short (the listing names the first of each)"},
      // Record 2 short of its last value: it takes the 0 that begins line 3
      // and the rest of line 3 is skipped, so three records are read.
      {"short line",
       "$DATA ASCII (3,5,-999) two_traits.dat",
       "",
       {{"two_traits.dat",
         "1 10 5 10.5 20.0 1.0 3.0 0.0\n2 20 1 11.0 -999 2.0 4.0\n"
         "0 10 1 12.0 21.0 1.0 5.0 0\n1 30 1 -999 -999 1.0 2.0 0\n"}},
       {"      1 short: the first is record 2, its line holds 7 values, a record takes 8;",
        "No of records processed                            :         3"},
       true,
       false},
      // A line with a value too many (record 2) and a last line short of one
      // (not read): four lines, three records.
      {"long line and short end",
       "$DATA ASCII (3,5,-999) two_traits.dat",
       "",
       {{"two_traits.dat",
         "1 10 5 10.5 20.0 1.0 3.0 0.0\n2 20 1 11.0 -999 2.0 4.0 0 7\n"
         "0 10 1 12.0 21.0 1.0 5.0 0\n1 30 1 -999 -999 1.0 2.0\n"}},
       {"NOTE: 2 data record(s) do not fill exactly their own line:",
        "      1 long: the first is record 2, its line holds 9 values, a record takes 8; the "
        "values beyond the record are skipped",
        "      1 incomplete at the end of the file, not used: its lines hold 7 values, a record "
        "takes 8",
        "No of records processed                            :         3"},
       true,
       false,
       "            1 long, 1 incomplete at the end of the file, not used (the listing"},
      // Two files: the reals of record 3 on two lines, blank lines between
      // records counting for none.
      {"two files",
       "$DATA ASCII (3,5,-999) ints.dat reals.dat",
       "",
       {{"ints.dat", "1 10 5\n\n2 20 1\n0 10 1\n1 20 1\n"},
        {"reals.dat",
         "10.5 20.0 1.0 3.0 0\n11.0 -999 2.0 4.0 0\n12.0 21.0\n1.0 5.0 0\n"
         "14.0 23.0 0.5 -999 0\n"}},
       {"      1 short: the first is record 3, its line holds 2 values, a record takes 5 "
        "(second data file);"},
       true,
       false},
      // Names longer than 8 characters, from a list and from a range.
      {"long names",
       "$DATA ASCII (3,5,-999) two_traits.dat",
       "herd animal spare y1 y2 weight_of_y1 x extra_col\n",
       {{"two_traits.dat", joined}},
       {"NOTE: 2 variable name(s) cut to their first 8 characters; the first: weight_of_y1, read "
        "as weight_o",
        "REALS    :   y1       y2       weight_o x        extra_co"},
       false,
       true},
      {"long range names",
       "$DATA ASCII (3,5,-999) two_traits.dat",
       "herd animal spare y1 y2 w x covariable[1:1]\n",
       {{"two_traits.dat", joined}},
       {"NOTE: 1 variable name(s) cut to their first 8 characters; the first: covariable1, read "
        "as covariab"},
       false,
       true},
      // One record a line and names of 8 characters: no note.
      {"plain",
       "$DATA ASCII (3,5,-999) two_traits.dat",
       "herd animal spare y1 y2 weightxx x extra\n",
       {{"two_traits.dat", joined}},
       {},
       false,
       false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const auto& [name, text] : c.files) dir.write(name, text);
    std::string d = directive(c.data_line);
    if (!c.variables.empty()) {
      const std::size_t b = d.find("$VARIABLE\n") + 10;
      d.replace(b, d.find('\n', b) + 1 - b, c.variables);
    }
    const RunResult r = run_zav1(dir, d);
    EXPECT_EQ(r.exit_status, 0) << c.name << "\n" << r.out;
    for (const std::string& t : c.listed)
      EXPECT_NE(r.out.find(t), std::string::npos) << c.name << ": " << t << "\n" << r.out;
    EXPECT_EQ(r.out.find(kSpanned) != std::string::npos, c.spanned) << c.name << "\n" << r.out;
    EXPECT_EQ(r.out.find("variable name(s) cut") != std::string::npos, c.cut) << c.name;
    const std::string log = dir.read("ZAV1.log");
    EXPECT_EQ(log.find(kSpanned) != std::string::npos, c.spanned) << c.name << "\n" << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
  }
}

TEST(DataPasses, CompressedDataFilesInAFolderWithABlank) {
  for (const char* program : {"gzip", "xz", "bzip2"}) {
    ScratchDir dir;
    const fs::path folder = dir / "my data";
    fs::create_directory(folder);
    const std::string suffix = std::string(program) == "gzip" ? ".gz"
                               : std::string(program) == "xz" ? ".xz"
                                                              : ".bz2";
    std::ofstream(folder / "two_traits.dat") << data_text("two_traits.dat");
    const std::string cmd =
        std::string(program) + " '" + (folder / "two_traits.dat").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Relative names are taken from the submission directory.
    dir.write("ST_DIR", folder.string() + "\n");
    const RunResult r = run_zav1(dir, directive("$DATA ASCII (3,5,-999) two_traits.dat" + suffix));
    EXPECT_TRUE(dir.exists("two_traits.dat")) << program << r.out;
    EXPECT_EQ(values_of<std::int32_t>(dir.read("RCDATA_I")), kIout) << program << r.out;
    EXPECT_EQ(values_of<float>(dir.read("RCDATA_R")), kRout) << program;
  }
}

TEST(DataPasses, FailingUncompressStopsTheRun) {
  ScratchDir dir;
  dir.write("two_traits.dat.gz", "this is not gzip data\n");
  const RunResult r = run_zav1(dir, directive("$DATA ASCII (3,5,-999) two_traits.dat.gz"));
  EXPECT_EQ(r.exit_status, 16);
  EXPECT_FALSE(dir.exists("two_traits.dat"));
  EXPECT_FALSE(dir.exists("RCDATA_I") && !dir.read("RCDATA_I").empty());
  EXPECT_NE(dir.read("ZAV1.log").find("Uncompressing of a compressed input file failed"),
            std::string::npos);
}

TEST(DataPasses, FaultsInTheDataEndTheRun) {
  struct Case {
    std::string data;
    const char* log_text;
  } cases[] = {
      // An out-of-range code in a column the model uses.
      {"1 10 5 10.5 20.0 1.0 3.0 0.0\n3000000000 20 1 11.0 12 2.0 4.0 0\n",
       "ONE OR MORE INPUT VARIABLES USED IN THIS ANALYSIS IS OUT OF RANGEM"},
      // The same below the 4-byte range: counted, not wrapped into a code.
      {"1 10 5 10.5 20.0 1.0 3.0 0.0\n-4294967295 20 1 11.0 12 2.0 4.0 0\n",
       "ONE OR MORE INPUT VARIABLES USED IN THIS ANALYSIS IS OUT OF RANGEM"},
      // An observation beyond the single-precision range is missing, a
      // covariable beyond it is out of range.
      {"1 10 5 10.5 20.0 1.0 1e39 0.0\n",
       "ONE OR MORE INPUT VARIABLES USED IN THIS ANALYSIS IS OUT OF RANGEM"},
      {"1 10 5 10.5 20.0 1.0 x 0.0\n", "ERROR -  Reading data file"},
      {"", "NO INPUT DATA FOUND"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("two_traits.dat", c.data);
    const RunResult r = run_zav1(dir, data_text("two_traits.dir"));
    EXPECT_EQ(r.exit_status, 16) << c.data;
    EXPECT_NE(dir.read("ZAV1.log").find(c.log_text), std::string::npos) << c.data << r.out;
  }
}

}  // namespace

namespace {

TEST(DataPasses, OneObservationGivesAStandardDeviationOfZero) {
  ScratchDir dir;
  dir.write("two_traits.dat", "1 10 5 10.5 20.0 1.0 3.0 0.0\n");
  const RunResult r = run_zav1(dir, data_text("two_traits.dir"));
  EXPECT_EQ(r.out.find("NaN"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" y1                1            1    10.500000        0.0000000        "
                       "10.500000        10.500000"),
            std::string::npos)
      << r.out;
}

// Absorbed codes stand in front of the fixed levels: neither overwrites the
// other.
const char* kAbsorbDirective =
    "$ANALYSE 12 2 0 0\n"
    "$DATA ASCII (3,2,-999) abs.dat\n"
    "$MODEL\n"
    "1\n"
    "1 3\n"        // one absorbed effect: integer column 3
    "1 0 2 1 2\n"  // observation R1, no weight, class effects I1 and I2
    "1 1\n"        // I2 random, matrix 1
    "1 2\n"        // regression on R2
    "0\n"
    "$PRIOR\n"
    "1 1 1 1.0\n"
    "2 1 1 1.0\n";

TEST(DataPasses, AbsorbedCodesBeforeTheFixedLevels) {
  ScratchDir dir;
  dir.write("abs.dat",
            "1 7 3 1.0 2.0\n2 8 3 2.0 3.0\n1 8 5 3.0 4.0\n2 7 5 4.0 5.0\n1 9 5 5.0 6.0\n");
  const RunResult r = run_zav1(dir, kAbsorbDirective);
  // Absorbed code, herd level, animal level, pattern, its level, record.
  EXPECT_EQ(values_of<std::int32_t>(dir.read("RCDATA_I")),
            (std::vector<std::int32_t>{3, 1, 1, 1, 1, 1,  //
                                       3, 2, 2, 1, 1, 2,  //
                                       5, 1, 2, 1, 1, 3,  //
                                       5, 2, 1, 1, 1, 4,  //
                                       5, 1, 3, 1, 1, 5}))
      << r.out;
  EXPECT_EQ(values_of<float>(dir.read("RCDATA_R")),
            (std::vector<float>{2, 1, 3, 2, 4, 3, 5, 4, 6, 5}));

  ScratchDir unsorted;
  unsorted.write("abs.dat", "1 7 3 1.0 2.0\n2 8 3 2.0 3.0\n1 8 5 3.0 4.0\n2 7 2 4.0 5.0\n");
  const RunResult u = run_zav1(unsorted, kAbsorbDirective);
  EXPECT_EQ(u.exit_status, 16);
  EXPECT_NE(u.out.find("Problem: Data not sorted by absorption groups"), std::string::npos)
      << u.out;
  EXPECT_NE(unsorted.read("ZAV1.log").find("Data not sorted by absorption groups"),
            std::string::npos);
}

}  // namespace

namespace {

TEST(DataPasses, UserMatrixStructureRunsThroughTheDataPasses) {
  ScratchDir dir;
  dir.write("two_traits.dat", data_text("two_traits.dat"));
  dir.write("cor.txt", "10 10 1.0\n20 20 1.0\n30 30 1.0\n");
  std::string d = data_text("two_traits.dir");
  d.insert(d.find("$MODEL"), "$VAR_STR 1 COR ASCII cor.txt\n");
  const RunResult r = run_zav1(dir, d);
  EXPECT_EQ(r.exit_status, 0) << dir.read("ZAV1.log");
  EXPECT_EQ(dir.read("COR1").size(), 3u * 16u);
  EXPECT_TRUE(dir.exists("RCDATA_I") && !dir.read("RCDATA_I").empty());
}

}  // namespace

namespace {

TEST(DataPasses, ARandomFactorWithOneLevelKeepsIt) {
  // Every record has animal 10: without random regressions numbered by
  // level the factor keeps its one level, and the records carry it.
  ScratchDir dir;
  dir.write("two_traits.dat", "1 10 5 10.5 20.0 1.0 3.0 0.0\n2 10 1 11.0 21.0 2.0 4.0 0\n");
  const RunResult r = run_zav1(dir, data_text("two_traits.dir"));
  const std::vector<std::int32_t> iout = values_of<std::int32_t>(dir.read("RCDATA_I"));
  ASSERT_EQ(iout.size(), 12u) << r.out;
  EXPECT_EQ(iout[2], 1);
  EXPECT_EQ(iout[8], 1);
}

}  // namespace
