// What a user reads of the records and lines a run does not take as given:
// the example of examples/animal_model with one change, run with the real
// programs, against what the change must do, worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using zav_test::RunResult;
using zav_test::ScratchDir;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The animal model's data, pedigree and directive file in dir, with `from`
// replaced by `to` in `file` (nothing replaced when `from` is empty).
void animal_model(const ScratchDir& dir, const std::string& file = "", const std::string& from = "",
                  const std::string& to = "") {
  const fs::path example = zav_test::data_file("../../examples/animal_model");
  for (const char* f : {"data.txt", "pedigree.txt", "animal_model.dir", "animal_model_reml.dir"})
    fs::copy_file(example / f, dir / f);
  if (!from.empty()) zav_test::replace_in_file(dir, file, from, to);
}

// The example's directive file up to its $VAR_STR line, so that a test
// gives the structures and priors of its own.
const char* kHead =
    "$ANALYSE 11 31 0 0\n"
    "$DATA ASCII (2,2,-999) data.txt\n"
    "$VARIABLE\n"
    "animal herd\n"
    "weight age\n";
const char* kModel =
    "$MODEL\n"
    "1\n"
    "1 0 2 2 1\n"
    "1 1\n"
    "1 2\n"
    "0\n";

// Records dropped for a trait: the listing gives, under the count, each
// cause with the variable, what it does and the first record, then the
// rule; the run log warns with the same. Records 2 and 3 of the data are
// animals 1002 (herd 16) and 1004 (herd 14); record 5 is 1009 with age 231.
TEST(UserReads, DroppedRecordsNameTheirCause) {
  if (!zav_test::programs_built({"ZAV1"})) GTEST_SKIP() << "ZAV1 not built";
  const std::string herd =
      " for a code of 0 or below in herd (integer variable 2), a class effect of the trait; "
      "the first is record ";
  const std::string age = " for the covariable age (real variable 2) missing; the first is record ";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> changes;  // data lines
    int dropped;
    std::vector<std::string> causes;
  } cases[] = {
      {"class codes 0 and -3",
       {{"\n1002 16 ", "\n1002 0 "}, {"\n1004 14 ", "\n1004 -3 "}},
       2,
       {"2" + herd + "2"}},
      {"a missing covariable",
       {{"\n1009 11 160.3 231\n", "\n1009 11 160.3 -999\n"}},
       1,
       {"1" + age + "5"}},
      {"both",
       {{"\n1009 11 160.3 231\n", "\n1009 11 160.3 -999\n"}, {"\n1004 14 ", "\n1004 0 "}},
       2,
       {"1" + herd + "3", "1" + age + "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    animal_model(dir);
    for (const auto& [from, to] : c.changes) zav_test::replace_in_file(dir, "data.txt", from, to);
    const RunResult r = zav_test::run_program("ZAV1", dir, "animal_model.dir");
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::string count = "No of Datapoints dropped for weight                :         " +
                              std::to_string(c.dropped) + "\n";
    const std::size_t at = r.out.find(count);
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string under = "";
    for (const std::string& cause : c.causes) under += "                 " + cause + "\n";
    EXPECT_EQ(r.out.substr(at + count.size(), under.size()), under) << r.out;
    EXPECT_TRUE(has(r.out,
                    "Class codes are at least 1: a record with a code of 0 or below in a class "
                    "effect\n              of a trait is not used for that trait\n"))
        << r.out;
    // The rule is kept: the records are not used for the trait.
    EXPECT_TRUE(has(r.out, " weight            1          " + std::to_string(384 - c.dropped)))
        << r.out;
    const std::string log = dir.read("ZAV1.log");
    EXPECT_TRUE(has(log, " MESSAGE  : WARNING - " + std::to_string(c.dropped) +
                             " record(s) not used for trait weight\n"))
        << log;
    for (const std::string& cause : c.causes) EXPECT_TRUE(has(log, cause)) << log;
  }
}

// Directive lines that the run does not take as written end it with a
// message that names the line and what is wrong, or say how they are
// written; the forms the guide gives run.
TEST(UserReads, LinesNotTakenAsWrittenSaySo) {
  if (!zav_test::programs_built({"ZAV1"})) GTEST_SKIP() << "ZAV1 not built";
  const std::string ped = "$VAR_STR 1 PED 1 ASCII pedigree.txt\n";
  const std::string prior = "$PRIOR\n1 1 1 12.0\n2 1 1 28.0\n";
  struct Case {
    const char* name;
    std::string directive;
    int exit_status;
    std::vector<std::string> listed;
  } cases[] = {
      // A prior for a matrix the model lacks: its value was taken for the
      // residual's.
      {"prior for matrix 3",
       std::string(kHead) + kModel + ped + prior + "3 1 1 5.0\n",
       16,
       {" MESSAGE  : ERROR -  In specification of priors: no co-variance matrix 3",
        "Valid matrix numbers are 1 to 2", "Line read: 3 1 1 5.0"}},
      {"GROUP before $DATA",
       "$ANALYSE 11 31 0 0\n$VAR_STR 2 GROUP 2\n$DATA ASCII (2,2,-999) data.txt\n" +
           std::string(kModel) + prior,
       16,
       {"The integer variables are not known yet: $DATA must come before $VAR_STR"}},
      {"a following line without its first word",
       std::string(kHead) + kModel + ped + "2 GROUP 2\n" + prior,
       16,
       {"A numeric value was expected, but found: GROUP",
        "The first word of every line of $VAR_STR is skipped, on the keyword line the\n"
        "         keyword: begin a following line with a word of its own (x 2 GROUP 2), or give\n"
        "         each structure its own $VAR_STR line\n"}},
      {"a following line with its first word",
       std::string(kHead) + kModel + ped + "x 2 GROUP 2\n" + prior,
       0,
       {"No. of groups           6", "Same prior used for all groups"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    animal_model(dir);
    dir.write("job.dir", c.directive);
    const RunResult r = zav_test::run_program("ZAV1", dir, "job.dir");
    EXPECT_EQ(r.exit_status, c.exit_status) << r.out;
    for (const std::string& t : c.listed) EXPECT_TRUE(has(r.out, t)) << t << "\n" << r.out;
  }
}

// REPEAT copies the matrix given last to the matrices that follow it: after
// a residual group's lines to the groups that follow (in the order of their
// codes), after the second of three matrices to the third. Each run gives
// the solutions of the same priors written out line by line.
TEST(UserReads, RepeatCopiesToTheMatricesThatFollow) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4"})) GTEST_SKIP() << "ZAV1 and ZAV4 not built";
  const std::string groups = std::string(kHead) + kModel +
                             "$VAR_STR 1 PED 1 ASCII pedigree.txt\n$VAR_STR 2 GROUP 2\n$PRIOR\n"
                             "1 1 1 12.0\n2 1 1 28.0 11\n2 1 1 20.0 12\n";
  // Herd random (matrix 1) besides the animal (matrix 2): the residual is 3.
  const std::string three = std::string(kHead) +
                            "$MODEL\n1\n1 0 2 2 1\n2 1 2\n1 2\n0\n"
                            "$VAR_STR 2 PED 1 ASCII pedigree.txt\n$PRIOR\n1 1 1 5.0\n"
                            "2 1 1 12.0\n";
  struct Case {
    const char* name;
    std::string repeated, written;
  } cases[] = {
      {"residual groups", groups + "REPEAT 4\n",
       groups + "2 1 1 20.0 13\n2 1 1 20.0 14\n2 1 1 20.0 15\n2 1 1 20.0 16\n"},
      {"the matrix after the second", three + "REPEAT 1\n", three + "3 1 1 12.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sol[2];
    for (int k = 0; k < 2; ++k) {
      ScratchDir dir;
      animal_model(dir);
      dir.write("job.dir", k == 0 ? c.repeated : c.written);
      const RunResult r = zav_test::run_program("ZAV1", dir, "job.dir");
      ASSERT_EQ(r.exit_status, 0) << r.out;
      const RunResult s = zav_test::run_program("ZAV4", dir);
      ASSERT_EQ(s.exit_status, 0) << s.out;
      sol[k] = dir.read("SOL");
    }
    EXPECT_EQ(sol[0], sol[1]);
  }
}

// The thread variables removed, and `count` (when given) set as
// OMP_NUM_THREADS.
zav_test::RunOptions threads(const std::string& count = "") {
  zav_test::RunOptions o;
  o.environment = {"KMP_NUM_THREADS", "MKL_NUM_THREADS",
                   count.empty() ? "OMP_NUM_THREADS" : "OMP_NUM_THREADS=" + count};
  return o;
}

// A count in the analysis program's own environment rules over the one ZAV1
// stored in MODINF, and the listing says where the count came from: ZAVAI
// and ZAV5 after a ZAV1 run without a count take 4 from OMP_NUM_THREADS,
// and ZAV5 then computes as after a ZAV1 run that stored 4 (its passes cut
// into as many slices).
TEST(UserReads, TheAnalysisProgramsOwnThreadCountRules) {
  if (!zav_test::programs_built({"ZAV1", "ZAVAI", "ZAV5"})) GTEST_SKIP() << "programs not built";
  const std::string from_env =
      " Threads of the run: 4, from OMP_NUM_THREADS of this run (ZAV1 stored 1 in MODINF)\n";
  {
    ScratchDir dir;
    animal_model(dir, "animal_model_reml.dir", "$ANALYSE 1 31 ", "$ANALYSE 1 11 ");
    ASSERT_EQ(zav_test::run_program("ZAV1", dir, "animal_model_reml.dir", threads()).exit_status,
              0);
    const RunResult env = zav_test::run_program("ZAVAI", dir, "", threads("4"));
    ASSERT_EQ(env.exit_status, 0) << env.out;
    EXPECT_TRUE(has(env.out, from_env)) << env.out;
    EXPECT_TRUE(has(env.out, "Sparse  solver - no of cores ................           4"))
        << env.out;
    const RunResult stored = zav_test::run_program("ZAVAI", dir, "", threads());
    ASSERT_EQ(stored.exit_status, 0) << stored.out;
    EXPECT_TRUE(has(stored.out,
                    " Threads of the run: 1, as ZAV1 stored in MODINF (no thread variable is set "
                    "for this run)\n"))
        << stored.out;
    EXPECT_TRUE(has(stored.out, "Sparse  solver - no of cores ................           1"));
    // A count beyond what can be taken is refused, naming the variable.
    const RunResult many = zav_test::run_program("ZAVAI", dir, "", threads("5000"));
    EXPECT_EQ(many.exit_status, 16) << many.out;
    EXPECT_TRUE(has(many.out, "ERROR - OMP_NUM_THREADS=5000 asks for more than the 4096 threads"))
        << many.out;
  }
  std::string sol[2];
  for (int k = 0; k < 2; ++k) {
    ScratchDir dir;
    animal_model(dir, "animal_model.dir", "$ANALYSE 11 21 0 0\n", "$ANALYSE 12 2 0 0\n");
    zav_test::replace_in_file(dir, "animal_model.dir", "PED 1 ASCII", "PED 2 ASCII");
    ASSERT_EQ(zav_test::run_program("ZAV1", dir, "animal_model.dir", threads(k == 0 ? "" : "4"))
                  .exit_status,
              0);
    const RunResult r = zav_test::run_program("ZAV5", dir, "", threads(k == 0 ? "4" : ""));
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "Running parallel - number of cores ..................         4"))
        << r.out;
    if (k == 0) EXPECT_TRUE(has(r.out, from_env)) << r.out;
    sol[k] = dir.read("SOL");
  }
  EXPECT_EQ(sol[0], sol[1]);
}

// The listing gives p, the rank of the fixed part, that the constant of the
// REML criterion needs: on the animal model 7 (the regression and six
// herds), and with n = 384 the criterion plus (n - p) ln(2 pi) is the
// -2 log L of a dense computation at the estimates, 2420.8222465.
TEST(UserReads, TheListingGivesTheRankOfTheFixedPart) {
  if (!zav_test::programs_built({"ZAV1", "ZAVAI"})) GTEST_SKIP() << "ZAV1 and ZAVAI not built";
  for (const char* method : {"31", "1", "11"}) {
    SCOPED_TRACE(method);
    ScratchDir dir;
    animal_model(dir, "animal_model_reml.dir", "$ANALYSE 1 31 ",
                 std::string("$ANALYSE 1 ") + method + " ");
    ASSERT_EQ(zav_test::run_program("ZAV1", dir, "animal_model_reml.dir").exit_status, 0);
    const RunResult r = zav_test::run_program("ZAVAI", dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "Rank of fixed part ...........................          7\n")) << r.out;
    const std::string label = "-2LogL ..........................................";
    const std::size_t at = r.out.find(label);
    ASSERT_NE(at, std::string::npos) << r.out;
    const double llh = std::stod(r.out.substr(at + label.size(), 20));
    EXPECT_TRUE(has(r.out.substr(at),
                    " + constant\n           (constant = (n - p) ln(2 pi): n = 384 observations, "
                    "p = 7, the rank of the fixed part)\n"))
        << r.out;
    EXPECT_NEAR(llh + (384 - 7) * std::log(2.0 * std::acos(-1.0)), 2420.8222465, 2e-6);
  }
}

}  // namespace
