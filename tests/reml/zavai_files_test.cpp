// The files of a ZAVAI run (PAROUT, PAROUT_STD, LEVAL, LLIK, Latest_parm,
// the run log), the STOP file, the start-up failures and the variance lock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reml/reml_reference.h"
#include "reml/zavai_outputs.h"
#include "support/listing_numbers.h"
#include "test_util.h"

namespace {

using reml_ref::Rng;
using zav_test::ScratchDir;
using zavai_test::file_text;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAVAI"});
}

// One-way data: groups with effects of standard deviation sd_group.
std::string one_way_data(double sd_group, std::uint64_t seed = 17) {
  Rng rng(seed);
  std::string data;
  for (int i = 1; i <= 10; ++i) {
    const double u = sd_group * rng.normal();
    for (int j = 0; j < 6; ++j) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.3f", 20.0 + u + rng.normal());
      data += "1 " + std::to_string(i) + " " + buf + "\n";
    }
  }
  return data;
}

std::string directives(int task, int method, const std::string& extra = "") {
  return "$COMMENT\none-way\n$ANALYSE " + std::to_string(task) + " " + std::to_string(method) +
         " 0 0\n$DATA ASCII (2,1,-999) data.txt\n$VARIABLE\nmu group\ny\n$MODEL\n1\n1 0 2 1 2\n1 "
         "1\n0\n0\n"
         "$PRIOR\n1 1 1 1.0\n2 1 1 1.0\n" +
         extra;
}

void prepare(const ScratchDir& dir, int task, int method, const std::string& extra = "",
             double sd_group = 2.0) {
  dir.write("data.txt", one_way_data(sd_group));
  dir.write("model.dir", directives(task, method, extra));
  const zav_test::RunResult r = zav_test::run_program("ZAV1", dir, "model.dir");
  ASSERT_EQ(r.exit_status, 0) << r.out;
}

using zav_test::numbers_after;

std::int64_t leval_records(const ScratchDir& dir, std::vector<double>* last_theta = nullptr,
                           int ncv = 2) {
  std::ifstream in(dir / "LEVAL", std::ios::binary);
  std::int64_t n = 0;
  std::int32_t len = 0;
  while (in.read(reinterpret_cast<char*>(&len), 4)) {
    std::vector<char> data(static_cast<std::size_t>(len));
    in.read(data.data(), len);
    in.read(reinterpret_cast<char*>(&len), 4);
    if (last_theta != nullptr) {
      last_theta->resize(ncv);
      std::memcpy(last_theta->data(), data.data() + 4, 8 * ncv);
    }
    ++n;
  }
  return n;
}

class ZavaiFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAVAI are not both built";
  }
};

TEST_F(ZavaiFiles, ParoutParoutStdLevalLlikAndLatestParm) {
  ScratchDir dir;
  prepare(dir, 1, 31);
  const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  const std::string llik = dir.read("LLIK");
  const std::vector<double> theta = numbers_after(llik, "Theta:", "ASD:");
  const std::vector<double> asd = numbers_after(llik, "ASD:", "");
  ASSERT_EQ(theta.size(), 2u);
  ASSERT_EQ(asd.size(), 2u);
  for (const char* label :
       {"No.  of parm: ", "Evaluation:   ", "||Delta||:    ", "||Gradient||: ", "Log(lh):      "})
    EXPECT_NE(llik.find(label), std::string::npos) << label;
  EXPECT_EQ(numbers_after(llik, "No.  of parm:", "Evaluation:"), std::vector<double>{2});

  // PAROUT: (3I3,1X,G16.8), the final values.
  const std::vector<std::string> parout = zav_test::lines_of(dir.read("PAROUT"));
  ASSERT_EQ(parout.size(), 2u);
  EXPECT_EQ(parout[0].substr(0, 9), "  1  1  1");
  EXPECT_EQ(parout[1].substr(0, 9), "  2  1  1");
  for (int k = 0; k < 2; ++k)
    EXPECT_NEAR(std::stod(parout[k].substr(10, 16)), theta[k], 1e-7 * theta[k]);

  // PAROUT_STD: the count, one line per parameter, one per pair.
  const std::vector<std::string> std_lines = zav_test::lines_of(dir.read("PAROUT_STD"));
  ASSERT_EQ(std_lines.size(), 1u + 2u + 3u);
  EXPECT_EQ(std_lines[0], "    2");
  for (int k = 0; k < 2; ++k) {
    std::istringstream in(std_lines[1 + k]);
    int p;
    double est, se;
    in >> p >> est >> se;
    EXPECT_EQ(p, k + 1);
    EXPECT_NEAR(est, theta[k], 1e-7 * theta[k]);
    EXPECT_NEAR(se, asd[k], 1e-7 * asd[k]);
  }
  for (int line : {3, 5}) {  // the diagonal pairs: correlation 1, the sampling variance
    std::istringstream in(std_lines[line]);
    int p, q;
    double c, v;
    in >> p >> q >> c >> v;
    EXPECT_EQ(p, q);
    EXPECT_NEAR(c, 1.0, 1e-7);
    EXPECT_NEAR(v, asd[p - 1] * asd[p - 1], 1e-6 * v);
  }

  // LEVAL: one record per evaluation, the last holding the final THETA.
  std::vector<double> last;
  EXPECT_EQ(leval_records(dir, &last),
            static_cast<std::int64_t>(numbers_after(llik, "Evaluation:", "||")[0]));
  for (int k = 0; k < 2; ++k) EXPECT_DOUBLE_EQ(last[k], theta[k]);

  const std::string latest = dir.read("Latest_parm");
  EXPECT_NE(latest.find("  Covariance matrix for random effect no:"), std::string::npos);
  EXPECT_NE(latest.find("  Residual co-variance matrix"), std::string::npos);
  EXPECT_NE(dir.read("ZAVAI.log").find("ZAVAI: Finished with exit code 0"), std::string::npos);
  EXPECT_NE(r.out.find("Asymptotic SE based on AI-information matrix"), std::string::npos);
  // No solutions asked for: no SOL.
  EXPECT_FALSE(dir.exists("SOL"));
}

TEST_F(ZavaiFiles, StopFileEndsTheRunAfterTheRound) {
  ScratchDir dir;
  prepare(dir, 1, 32);
  dir.write("STOP", "");
  const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.out.find("MINIMIZATION PROCESS TERMINATED BY USER"), std::string::npos);
  EXPECT_EQ(leval_records(dir), 1);
  EXPECT_EQ(numbers_after(dir.read("LLIK"), "Evaluation:", "||")[0], 1.0);
}

struct StartupFailure {
  const char* name;
  int task, method;
  std::string extra;
  std::vector<const char*> remove;  // work files removed after ZAV1
  std::vector<const char*> listing, log;
};

TEST_F(ZavaiFiles, StartupFailuresGiveTheirMessagesAndExit16) {
  const std::vector<StartupFailure> cases = {
      {"missing files",
       1,
       31,
       "",
       {"RCDATA_R", "CODE_TABLE"},
       {"File \"RCDATA_R\" not found", "File \"CODE_TABLE\" not found"},
       {"Error(s) occurred when opening files", "Check that ZAV1 exit without errors"}},
      {"task 11",
       11,
       31,
       "",
       {},
       {"text1: On the $ANALYSE line ITASK is 11"},
       {"ZAVAI only works for ITASK = 1", "On the $ANALYSE line ITASK is 11"}},
      {"short optional input",
       1,
       31,
       "$ZAVAI\n5\n1e-7\n",
       {},
       {},
       {"Unexpected EOF on file with optional input to zavai"}},
      {"EM step size 0",
       1,
       31,
       "$ZAVAI\n0\n1e-7\n1e-6\n0\n",
       {},
       {"EM-step size must be at least 1"},
       {"EM-step size must be at least 1 for imet = x1"}},
      {"NaN criterion",
       1,
       31,
       "$ZAVAI\n1\nNaN\n1e-6\n0\n",
       {},
       {"Item 2 of the optional input to zavai is not a finite number"},
       {"Error reading the optional input to zavai", "item 2 not finite"}},
  };
  for (const StartupFailure& c : cases) {
    ScratchDir dir;
    prepare(dir, c.task, c.method, c.extra);
    for (const char* f : c.remove) std::filesystem::remove(dir / f);
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    EXPECT_EQ(r.exit_status, 16) << c.name << "\n" << r.out;
    for (const char* text : c.listing)
      EXPECT_NE(r.out.find(text), std::string::npos) << c.name << ": " << text;
    const std::string log = dir.exists("ZAVAI.log") ? dir.read("ZAVAI.log") : "";
    for (const char* text : c.log)
      EXPECT_NE(log.find(text), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(log.find("Program terminates with exit code 16"), std::string::npos) << c.name;
  }
}

// Two traits whose residual covariance has no records with both: the stop
// on an AI matrix without information gives its cause and exit code in the
// run log, as every other stop does, with what the rounds left.
TEST_F(ZavaiFiles, NoInformationStopGivesItsCauseInTheRunLog) {
  ScratchDir dir;
  const std::string src = zav_test::data_file("datapass/");
  std::string job = file_text(src + "two_traits.dir");
  job.replace(job.find("$ANALYSE 11 1"), 13, "$ANALYSE 1 1");
  dir.write("two_traits.dat", file_text(src + "two_traits.dat"));
  dir.write("model.dir", job);
  ASSERT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0);
  const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
  EXPECT_EQ(r.exit_status, 16) << r.out;
  const std::string log = dir.read("ZAVAI.log");
  for (const char* text : {"One or more diagonal elements in AI-Information matrix is 0.0",
                           "Error code is :        16", "no information in data",
                           "No round was completed", "Program terminates with exit code 16"})
    EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
}

TEST_F(ZavaiFiles, NoRecordsEndsWithExit16AndARunLogLine) {
  ScratchDir dir;
  prepare(dir, 1, 31);
  dir.write("RCDATA_I", "");
  dir.write("RCDATA_R", "");
  const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
  EXPECT_EQ(r.exit_status, 16);
  EXPECT_NE(r.out.find("NO INPUT DATA FOUND"), std::string::npos);
  EXPECT_NE(dir.read("ZAVAI.log").find("NO INPUT DATA FOUND"), std::string::npos);
}

TEST_F(ZavaiFiles, OptionalInputSetsTheCriteriaAndEmStepSize) {
  ScratchDir dir;
  prepare(dir, 1, 32, "$ZAVAI\n5\n1e-3\n1e-4\n0\n");
  const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  const std::vector<std::string> lines = zav_test::lines_of(r.out);
  bool step = false, crit = false;
  for (const std::string& l : lines) {
    if (l.find("EM-step size (only used if imet = x1) ........") != std::string::npos)
      step = std::stoi(l.substr(l.find("........") + 8)) == 5;
    if (l.find("Convergence criteria norm of update vec. .....") != std::string::npos)
      crit = std::fabs(std::stod(l.substr(60)) - 1e-3) < 1e-12;
  }
  EXPECT_TRUE(step);
  EXPECT_TRUE(crit);
}

// Variant 4 with a variance that its step would make negative: the step
// is shortened kMaxStepDivisor times, then its divisor doubled while the
// step can still move a variance off its lock; then the previous
// parameters stay and the listing says so. Every further round would be
// the same, so the iteration stops there (not at the round limit) with a
// listing line and a run-log warning; the run still ends normally with the
// parameters of the last accepted step.
TEST_F(ZavaiFiles, StepReductionHasABoundAndStopsTheIteration) {
  ScratchDir dir;
  prepare(dir, 1, 34, "", 0.0);
  const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  const std::string stall = "No step of the AI update gives acceptable (co)variance matrices;";
  const std::size_t at = r.out.find(stall);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(stall, at + 1), std::string::npos) << "one stalled round only";
  EXPECT_NE(r.out.find("Iteration stopped: no acceptable update step"), std::string::npos);
  EXPECT_EQ(r.out.find("Converged on"), std::string::npos);
  EXPECT_EQ(r.out.find("Maximum number of iteration rounds reached"), std::string::npos);
  const std::string log = dir.read("ZAVAI.log");
  EXPECT_NE(log.find("No acceptable step of the parameter update"), std::string::npos) << log;
  EXPECT_NE(log.find("Finished with exit code 0"), std::string::npos);
  // The stalled round is the last one; the files hold its (kept) parameters.
  std::vector<double> last;
  const std::int64_t rounds = leval_records(dir, &last);
  EXPECT_LT(rounds, 20);
  EXPECT_EQ(numbers_after(dir.read("LLIK"), "Evaluation:", "||")[0], static_cast<double>(rounds));
  const std::vector<double> theta = numbers_after(dir.read("LLIK"), "Theta:", "ASD:");
  ASSERT_EQ(theta.size(), 2u);
  EXPECT_GT(theta[0], 0.0);
  EXPECT_DOUBLE_EQ(theta[0], last[0]);
  EXPECT_DOUBLE_EQ(theta[1], last[1]);
}

// A result file that cannot be written completely (here a link to
// /dev/full, a full disk): the run ends with exit 16 and "Error writing"
// naming the file on the listing and in the run log, never with the finish
// line, and the incomplete file is not left behind.
TEST_F(ZavaiFiles, FailedWriteOfAResultFileEndsTheRunWithExit16) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string with_solutions = "$ZAVAI\n10\n1e-7\n1e-6\n1\n0\n";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"PAROUT", ""}, {"PAROUT_STD", ""},      {"LEVAL", ""},
      {"LLIK", ""},   {"SOL", with_solutions}, {"Latest_parm", ""}};
  for (const auto& [file, extra] : cases) {
    ScratchDir dir;
    prepare(dir, 1, 31, extra);
    std::filesystem::create_symlink("/dev/full", dir / file);
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    EXPECT_EQ(r.exit_status, 16) << file << "\n" << r.out;
    const std::string message = std::string("Error writing ") + file;
    EXPECT_NE(r.out.find(message), std::string::npos) << file << "\n" << r.out;
    const std::string log = dir.exists("ZAVAI.log") ? dir.read("ZAVAI.log") : "";
    EXPECT_NE(log.find(message), std::string::npos) << file << "\n" << log;
    EXPECT_EQ(log.find("Finished with exit code 0"), std::string::npos) << file;
    EXPECT_FALSE(std::filesystem::is_symlink(dir / file)) << file;
  }
}

// The sparse solver's work files and test prints: SOL_SPFAC / SOL_SNLDL
// and the solution prints with print level 2 only, SPFACIW only with the
// memory-saving SPFAC inverse and the statistics file of SPFAC; the saved
// SNLDL state is on a scratch file that the run does not leave.
TEST_F(ZavaiFiles, SparseSolverWorkFilesAndTestPrints) {
  struct Case {
    int method, print, option;
    std::vector<const char*> present, absent, listing;
  };
  const std::vector<Case> cases = {
      {1,
       2,
       0,
       {"SOL_SPFAC", "fort.81"},
       {"SPFACIW", "fort.74"},
       {"Original MME: rhs**2, sol**2 :", "First 100 elements in sparse inverse",
        "No of elements needed in SPFAC work-vector ...", "Time to organize MME in IA, JA, A form",
        "Parm nr., RHS**2, sol**2: ", "emFDRA: First 100 elements in sparse inverse"}},
      {4,
       0,
       1,
       {"SPFACIW", "fort.81"},
       {"SOL_SPFAC", "fort.74"},
       {"SPFAC option (memory optimized)"}},
      {21,
       2,
       0,
       {"SOL_SNLDL"},
       {"SPFACIW", "fort.81", "SOL_SPFAC", "fort.74", "SPFACWK"},
       {"Original MME: rhs**2, sol**2 :", "CV-component nr: ", "No of non-zero elements in MME"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("data.txt", one_way_data(2.0));
    std::string d =
        directives(1, c.method) + "$ZAVAI\n10\n1e-7\n1e-6\n0\n" + std::to_string(c.option) + "\n";
    d.replace(d.find(" 0 0\n"), 5, " 0 " + std::to_string(c.print) + "\n");
    dir.write("model.dir", d);
    ASSERT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0);
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    ASSERT_EQ(r.exit_status, 0) << c.method << "\n" << r.out;
    for (const char* f : c.present) EXPECT_TRUE(dir.exists(f)) << c.method << ": " << f;
    for (const char* f : c.absent) EXPECT_FALSE(dir.exists(f)) << c.method << ": " << f;
    for (const char* t : c.listing)
      EXPECT_NE(r.out.find(t), std::string::npos) << c.method << ": " << t;
    if (c.method == 21) {
      // Every round orders with the method and pivot factor ZAVAI sets: no
      // round's ordering re-initialises the package as a new matrix, which
      // would bring back the defaults (AMD, 1e-9).
      EXPECT_GT(zav_test::lines_of(dir.read("LLIK")).size(), 1u) << "one round only";
      EXPECT_EQ(r.out.find("new matrix: all previous results are deleted"), std::string::npos);
    }
    if (dir.exists("SOL_SPFAC") || dir.exists("SOL_SNLDL"))
      EXPECT_EQ(
          zav_test::lines_of(dir.read(dir.exists("SOL_SPFAC") ? "SOL_SPFAC" : "SOL_SNLDL")).size(),
          11u);
  }
}

// An optional-input file named in MODINF that is not there: reported on
// the listing and in the run log, the defaults kept, no file created.
TEST_F(ZavaiFiles, MissingOptionalInputIsReportedNotCreated) {
  ScratchDir dir;
  prepare(dir, 1, 1, "$ZAVAI\n5\n1e-3\n1e-4\n0\n");
  ASSERT_TRUE(dir.exists("ZAVAI.dir"));
  std::filesystem::remove(dir / "ZAVAI.dir");
  const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_FALSE(dir.exists("ZAVAI.dir"));
  EXPECT_NE(r.out.find("File with optional input to zavai not found: ZAVAI.dir"),
            std::string::npos);
  EXPECT_NE(dir.read("ZAVAI.log").find("File with optional input to zavai not found"),
            std::string::npos);
  EXPECT_NE(r.out.find("EM-step size (only used if imet = x1) ........          10"),
            std::string::npos)
      << r.out;
}

// A group variance whose REML estimate lies on the boundary: every group
// holds the same ten values, one of them shifted a little, so the groups
// differ less than the records within them (the ANOVA estimate is
// negative). With criteria too tight to stop first, AI-REML takes the
// variance down to 1e-10, where it is locked: the locked parameter line, the
// warning box that names the matrix, the closing box. The residual variance
// is then the one of the model without groups, SS / (N - 1).
TEST_F(ZavaiFiles, VarianceAtTheBoundaryIsLocked) {
  const double values[10] = {0.3, 0.5, 0.4, 0.7, 0.6, 0.2, 0.5, 0.4, 0.6, 0.3};
  std::string data;
  std::vector<double> y;
  std::vector<double> group_sum(8, 0.0);
  for (int g = 0; g < 8; ++g)
    for (int j = 0; j < 10; ++j) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.4f",
                    values[(j + g) % 10] + (j == 0 ? 0.0005 * ((g * 3) % 8) : 0.0));
      data += "1 " + std::to_string(g + 1) + " " + buf + "\n";
      y.push_back(static_cast<double>(std::strtof(buf, nullptr)));
      group_sum[g] += y.back();
    }
  double mean = 0.0, ss = 0.0, ssa = 0.0;
  for (double v : y) mean += v / 80.0;
  for (double v : y) ss += (v - mean) * (v - mean);
  for (double s : group_sum) ssa += 10.0 * (s / 10.0 - mean) * (s / 10.0 - mean);
  ASSERT_LT(ssa / 7.0, (ss - ssa) / 72.0);  // between-group mean square below the within one

  ScratchDir dir;
  dir.write("data.txt", data);
  std::string d = directives(1, 31, "$ZAVAI\n10\n1e-30\n1e-30\n0\n0\n");
  const std::string prior = "$PRIOR\n1 1 1 1.0\n2 1 1 1.0\n";
  d.replace(d.find(prior), prior.size(), "$PRIOR\n1 1 1 0.01\n2 1 1 0.01\n");
  dir.write("model.dir", d);
  ASSERT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0);
  const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
  ASSERT_EQ(r.exit_status, 0) << r.out;

  const std::string& lst = r.out;
  const std::size_t line = lst.find("Set, because estimate become close to zero");
  ASSERT_NE(line, std::string::npos) << lst;
  EXPECT_EQ(lst.substr(lst.rfind('\n', line) + 1, 17), std::string(16, ' ') + "1");
  const std::string set = "W  Variance no.  1 in co-variance matrix  1 set to";
  const std::size_t at = lst.find(set);
  ASSERT_NE(at, std::string::npos) << lst;
  EXPECT_NE(lst.find("W  One or more variance(s) has been set to 1e-10 of its trait's variances"),
            std::string::npos);
  const std::vector<double> theta = numbers_after(dir.read("LLIK"), "Theta:", "ASD:");
  ASSERT_EQ(theta.size(), 2u);
  // Locked at 1e-10 of the trait's variances, the value the listing names.
  EXPECT_NEAR(theta[0], 1e-10 * (theta[0] + theta[1]), 1e-9 * theta[0]);
  EXPECT_NEAR(std::stod(lst.substr(at + set.size(), 20)), theta[0], 1e-9 * theta[0]);
  EXPECT_NEAR(theta[1], ss / 79.0, 1e-6 * ss / 79.0);
  EXPECT_NE(dir.read("ZAVAI.log").find("Finished with exit code 0"), std::string::npos);
}

}  // namespace

// The test prints of the AI set-up on a one-way model (mu fixed, 4 groups
// random, 3 records each; priors 1 and 1): the variance-structure records,
// the contributions, condensed contributions and dependent variables of
// the first ten records in the first two evaluations, by print level. The
// dependent variables of record 1 in the first evaluation are those of the
// MME of the priors solved here: u_1 / 1 for the group variance and
// (y_11 - mu - u_1) / 1 for the residual.
TEST_F(ZavaiFiles, SetupTestPrintsListTheFirstTenRecordsOfTwoEvaluations) {
  const double y[4][3] = {
      {20.5, 22.25, 21.0}, {18.0, 17.5, 19.25}, {23.0, 24.5, 22.75}, {20.0, 19.5, 21.5}};
  std::string data;
  for (int g = 0; g < 4; ++g)
    for (double v : y[g]) data += "1 " + std::to_string(g + 1) + " " + std::to_string(v) + "\n";
  // MME of the priors: [12 3 3 3 3; 3 4 0 0 0; ...] (mu, u_1..u_4).
  double a[5][6] = {};
  a[0][0] = 12.0;
  for (int g = 0; g < 4; ++g) {
    a[0][g + 1] = a[g + 1][0] = 3.0;
    a[g + 1][g + 1] = 4.0;
    for (double v : y[g]) {
      a[0][5] += v;
      a[g + 1][5] += v;
    }
  }
  for (int k = 0; k < 5; ++k)
    for (int i = k + 1; i < 5; ++i) {
      const double f = a[i][k] / a[k][k];
      for (int j = k; j < 6; ++j) a[i][j] -= f * a[k][j];
    }
  double sol[5];
  for (int i = 4; i >= 0; --i) {
    double s = a[i][5];
    for (int j = i + 1; j < 5; ++j) s -= a[i][j] * sol[j];
    sol[i] = s / a[i][i];
  }
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  };
  // Every record's first entry: mu, equation 1, coefficient 1, once per
  // print of the record.
  const std::string mu_entry =
      "          1        1         1         0         0         0      1.0000000    \n";
  struct Case {
    int print;
    std::size_t structure, entries, condensed, dependent;
  } cases[] = {{0, 0, 0, 0, 0}, {1, 0, 40, 20, 0}, {2, 4, 60, 20, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.print);
    ScratchDir dir;
    dir.write("data.txt", data);
    std::string d = directives(1, 1);
    d.replace(d.find(" 0 0\n"), 5, " 0 " + std::to_string(c.print) + "\n");
    dir.write("model.dir", d);
    ASSERT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0);
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    ASSERT_GE(leval_records(dir), 3);
    EXPECT_EQ(count(r.out, " k : "), c.structure);
    EXPECT_EQ(count(r.out, mu_entry), c.entries);
    EXPECT_EQ(count(r.out, "  Condensed contributions to MME for first 10 observations\n"),
              c.condensed);
    EXPECT_EQ(count(r.out, "Dependent variables to setup second derivatives\n"), c.dependent);
    if (c.print == 0) continue;
    // Record 1: mu (equation 1) and group 1 (equation 2, block 1, effect 1,
    // CV_row 1), both with coefficient 1.
    const std::string first =
        "   Contributions to MME for first 10 observations\n"
        "  \n"
        "         No     Equation    Trait     Block     R_Effect CV_row   Contribution \n"
        "  \n"
        " OBS=                     1\n" +
        mu_entry +
        "          2        2         1         1         1         1      1.0000000    \n";
    EXPECT_NE(r.out.find(first), std::string::npos);
    if (c.print < 2) continue;
    EXPECT_NE(r.out.find(" k :            1\n n_traits,m_n_rr,n_rc :            1           0"
                         "           1\n"),
              std::string::npos);
    EXPECT_NE(r.out.find(" cov_mat(:,:)         :    1.0000000000000000     \n"),
              std::string::npos);
    const std::size_t at = r.out.find("Dependent variables to setup second derivatives\n");
    ASSERT_NE(at, std::string::npos);
    std::istringstream in(r.out.substr(at));
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    EXPECT_EQ(line, " i_resgrp:            1");
    const double want[2] = {sol[1], y[0][0] - sol[0] - sol[1]};
    for (int p = 1; p <= 2; ++p) {
      std::getline(in, line);
      ASSERT_GE(line.size(), 45u) << line;
      EXPECT_EQ(line.substr(0, 21), "  parm. nr.        " + std::to_string(p) + " ") << line;
      EXPECT_NEAR(std::stod(line.substr(21, 24)), want[p - 1], 1e-9) << line;
    }
  }
}
