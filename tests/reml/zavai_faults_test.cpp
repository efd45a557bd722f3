// ZAVAI on models where a solver or the end of a run used to mislead: an
// ill-conditioned two-trait animal model whose rank and criterion must not
// depend on the solver, a run that stops without converging, and a run
// that fails after its first round.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"
#include "zavai_outputs.h"

namespace {

using zav_test::ScratchDir;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAVAI"});
}

using zavai_test::file_text;
using zavai_test::number_after;

// Weight and age of the example's animals as two traits, herd fixed and
// animal random for both, from the (co)variances `prior` (G then R, each
// lower triangle). kAtTheOptimum lies where the REML maximum is, at a
// genetic correlation of 1 (det G = 8.2e-6): the MME are positive definite
// but ill-conditioned, a reduced pivot of about 7e-7 of its diagonal.
constexpr const char* kAtTheOptimum =
    "1 1 1 12.597028109826439\n1 2 1 3.3937687694838439\n1 2 2 0.91431682139141268\n"
    "2 1 1 75.681365501386452\n2 2 1 125.21198206526155\n2 2 2 308.18869574306387\n";
std::string two_trait_directives(int method, const std::string& extra = "",
                                 const std::string& prior = kAtTheOptimum) {
  return "$COMMENT\nweight and age\n$ANALYSE 1 " + std::to_string(method) +
         " 0 0\n$DATA ASCII (2,2,-999) data.txt\n$VARIABLE\nanimal herd\nweight age\n"
         "$MODEL\n2\n1 0 2 2 1\n2 0 2 2 1\n1 1\n1 1\n0\n0\n0\n"
         "$VAR_STR 1 PED 1 ASCII pedigree.txt\n$PRIOR\n" +
         prior + extra;
}

// The same nearer the boundary: the G of genetic correlation 1 - 8e-8
// (det G = 1.8e-6) that a run from the start at 0.999 reaches, and the G of
// kAtTheOptimum with 1 - r^2 = 2e-8. Reduced pivots of about 1e-7 of their
// diagonal and below are no dependencies.
constexpr const char* kNearTheBoundary =
    "1 1 1 12.579692658523518\n1 2 1 3.384317613475643\n1 2 2 0.91048389271937558\n"
    "2 1 1 75.691240188249438\n2 2 1 125.21759631189106\n2 2 2 308.19100331471907\n";
std::string closer_to_one() {
  std::string p = kAtTheOptimum;
  return p.replace(p.find("1 2 1 3.3937687694838439"), 24, "1 2 1 3.3937699494811504");
}
// The start at a genetic correlation of 0.999.
constexpr const char* kStartAt0999 =
    "1 1 1 12.597028109826439\n1 2 1 3.390376213435432\n1 2 2 0.91431682139141268\n"
    "2 1 1 75.681365501386452\n2 2 1 125.21198206526155\n2 2 2 308.18869574306387\n";

// One trait with herd and a grouping of the herds as fixed effects: the
// group equations are sums of herd equations, a true dependency. `scale`
// multiplies the (co)variances, so that the MME are 1/scale times those at
// 1.
std::string dependent_directives(int method, const char* scale = "") {
  return "$COMMENT\nnested fixed effects\n$ANALYSE 1 " + std::to_string(method) +
         " 0 0\n$DATA ASCII (3,1,-999) data.txt\n$VARIABLE\nanimal herd grp\nweight\n"
         "$MODEL\n1\n1 0 3 2 3 1\n1 1\n0\n0\n$VAR_STR 1 PED 1 ASCII pedigree.txt\n"
         "$PRIOR\n1 1 1 12.0" +
         scale + "\n2 1 1 28.0" + scale + "\n";
}

void prepare(const ScratchDir& dir, const std::string& directives, bool grouped = false) {
  const std::string ex = zav_test::data_file("../../examples/animal_model/");
  std::string data = file_text(ex + "data.txt");
  if (grouped) {
    // animal herd weight age -> animal herd group weight
    std::istringstream in(data);
    std::string out;
    long animal = 0, herd = 0;
    std::string weight, age;
    while (in >> animal >> herd >> weight >> age)
      out += std::to_string(animal) + " " + std::to_string(herd) + " " +
             std::to_string(herd % 2 + 1) + " " + weight + "\n";
    data = out;
  }
  dir.write("data.txt", data);
  dir.write("pedigree.txt", file_text(ex + "pedigree.txt"));
  dir.write("model.dir", directives);
  const zav_test::RunResult r = zav_test::run_program("ZAV1", dir, "model.dir");
  ASSERT_EQ(r.exit_status, 0) << r.out;
}

// The rank line of the listing counts the equations less the restricted
// ones and those taken as dependent.
double mme_rank(const std::string& listing) {
  return number_after(listing, "Rank of MME ..................................");
}

class ZavaiFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAVAI are not both built";
  }
};

// One round of every solver gives the same rank and criterion: SPFAC, both
// SNLDL orderings and the dense factorisations, which take one rule for a
// dependency. SNLDL took 408 (AMD) or 377 (METIS) of the 812 pivots of the
// ill-conditioned model as dependent and gave -2logL 123206.32 or 70173.45;
// nearer the boundary the tolerance 1e-7 of both sparse packages rejected
// about 50 pivots (SPFAC 4324.56, SNLDL -497945.34 and -172191.73 at 1 -
// 8e-8), and SNLDL let the rows below a rejected pivot into the later ones.
// On the model with a true dependency every solver finds it, also when the
// MME are scaled by 1e9, where the dense path's Cholesky factorisation did
// not fail at the positive rounding residue of the dependent equation (and
// its -2logL differed by 1.3e-11).
TEST_F(ZavaiFaults, RankAndCriterionOfARoundDoNotDependOnTheSolver) {
  struct Case {
    const char* name;
    std::string directives;  // of method 0, replaced
    bool grouped;
    double rank, llh, tolerance;
  };
  const Case cases[] = {
      {"ill-conditioned", two_trait_directives(0), false, 812, 4289.472575, 1e-9},
      {"near the boundary", two_trait_directives(0, "", kNearTheBoundary), false, 812, 4289.472578,
       1e-9},
      {"closer to 1", two_trait_directives(0, "", closer_to_one()), false, 812, 4289.472577, 2e-9},
      {"dependent", dependent_directives(0), true, 406, 2286.7076834, 1e-9},
      {"dependent, scaled", dependent_directives(0, "e-9"), true, 406, 894057721455.6, 3e-12},
  };
  for (const Case& c : cases) {
    for (int method : {1, 11, 21, 31, 41}) {
      const std::string what = std::string(c.name) + ", method " + std::to_string(method);
      ScratchDir dir;
      std::string d = c.directives;
      d.replace(d.find("$ANALYSE 1 0 "), 13, "$ANALYSE 1 " + std::to_string(method) + " ");
      prepare(dir, d, c.grouped);
      dir.write("STOP", "");
      const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
      ASSERT_EQ(r.exit_status, 0) << what << "\n" << r.out;
      const double llh = number_after(dir.read("LLIK"), "Log(lh):");
      EXPECT_NEAR(llh, c.llh, c.tolerance * c.llh) << what;
      // The dense paths restrict the dependent fixed equation before the
      // factorisation and count it in the rank as the sparse ones do.
      EXPECT_EQ(mme_rank(r.out), c.rank) << what;
      const double extra =
          number_after(r.out, method < 31 ? "Extra restriction imposed due to dependencies."
                                          : "Extra restriction due to linear dependencies .");
      if (c.grouped) {
        EXPECT_EQ(extra, 1.0) << what;
      } else {
        EXPECT_TRUE(std::isnan(extra)) << what;
      }
    }
  }
}

// Full runs from the start at a genetic correlation of 0.999 reach the
// optimum of the dense methods under the sparse ones: -2logL 4289.472574
// at G = (12.591, 3.391, 0.9133) on a flat ridge toward correlation 1, and
// no round's criterion below it. SPFAC stopped after round 68 (no
// information in data), SNLDL with AMD ended with a NaN criterion, with
// METIS with exit 16.
TEST_F(ZavaiFaults, FullRunsNearTheBoundaryReachTheOptimumOfTheDenseMethods) {
  for (int method : {1, 11, 21}) {
    ScratchDir dir;
    prepare(dir, two_trait_directives(method, "", kStartAt0999));
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    ASSERT_EQ(r.exit_status, 0) << method << "\n" << r.out;
    // LEVAL: the round, THETA after the round's update, then -2logL at the
    // THETA of the round before.
    std::ifstream in(dir / "LEVAL", std::ios::binary);
    std::int32_t len = 0;
    std::vector<double> before(6), theta(6), best_theta;
    double best = HUGE_VAL;
    int rounds = 0;
    while (in.read(reinterpret_cast<char*>(&len), 4)) {
      std::vector<char> data(static_cast<std::size_t>(len));
      in.read(data.data(), len);
      in.read(reinterpret_cast<char*>(&len), 4);
      std::memcpy(theta.data(), data.data() + 4, 8 * 6);
      double llh = 0.0;
      std::memcpy(&llh, data.data() + 4 + 8 * 6, 8);
      ASSERT_TRUE(std::isfinite(llh)) << method << ", round " << rounds + 1;
      EXPECT_GT(llh, 4289.47257) << method << ", round " << rounds + 1;
      if (rounds > 0 && llh < best) {
        best = llh;
        best_theta = before;
      }
      before = theta;
      ++rounds;
    }
    // The run keeps its best round: LEVAL ends with it.
    EXPECT_LE(rounds, 200) << method;
    EXPECT_NEAR(best, 4289.472574, 2e-6) << method;
    // On the flat ridge -2logL within 2e-6 of the optimum leaves the
    // covariance free by a few thousandths: the rounding of the BLAS
    // kernels of one processor moves it by 0.23 %.
    const double dense[] = {12.591, 3.391, 0.9133};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(best_theta[k], dense[k], 5e-3 * dense[k]) << method;
  }
}

// A run that stops without meeting its convergence criteria says so in the
// heading of its estimates and in the run log, and still ends with exit 0:
// the STOP file, the round limit (step reduction on this model, whose
// optimum lies next to a genetic correlation of 1: its AI steps leave the
// space there, its steps towards EM approach the optimum without meeting
// the criteria; the step reduction that finds no acceptable step is in
// ZavaiFiles).
TEST_F(ZavaiFaults, AStopIsNotReportedAsConvergence) {
  struct Case {
    int method;
    const char* extra;
    bool stop_file;
    const char* why;
    const char* or_why = nullptr;
  };
  const Case cases[] = {
      {4, "", false, "the maximum number of rounds", "no acceptable update step"},
      {14, "", false, "the maximum number of rounds", "no acceptable update step"},
      {24, "", false, "the maximum number of rounds", "no acceptable update step"},
      {34, "", false, "the maximum number of rounds", "no acceptable update step"},
      {44, "", false, "the maximum number of rounds", "no acceptable update step"},
      {31, "", true, "the STOP file"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    prepare(dir, two_trait_directives(c.method, c.extra));
    if (c.stop_file) dir.write("STOP", "");
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    ASSERT_EQ(r.exit_status, 0) << c.method << "\n" << r.out;
    EXPECT_EQ(r.out.find("Parameter vector for L at convergence"), std::string::npos) << c.method;
    EXPECT_NE(r.out.find("Parameter vector for L, iteration not converged"), std::string::npos)
        << c.method;
    const std::string log = dir.read("ZAVAI.log");
    EXPECT_NE(log.find("MESSAGE  : Iteration stopped before convergence"), std::string::npos)
        << c.method << "\n"
        << log;
    const bool why = log.find(std::string(": ") + c.why) != std::string::npos;
    const bool or_why = c.or_why && log.find(std::string(": ") + c.or_why) != std::string::npos;
    EXPECT_TRUE(why || or_why) << c.method << "\n" << log;
    // Step reduction ends at the optimum it approached, to within the
    // criterion's own rounding this close to a singular G: at one point
    // the sparse and the dense solvers evaluate it 2.3e-5 apart.
    if (c.method % 10 == 4)
      EXPECT_NEAR(number_after(dir.read("LLIK"), "Log(lh):"), 4289.472574, 3e-5) << c.method;
  }
}

// A converged run keeps its heading and has no such warning.
TEST_F(ZavaiFaults, AConvergedRunSaysConvergence) {
  ScratchDir dir;
  prepare(dir, dependent_directives(31), true);
  const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.out.find("Converged on"), std::string::npos);
  EXPECT_NE(r.out.find("Parameter vector for L at convergence"), std::string::npos);
  EXPECT_EQ(dir.read("ZAVAI.log").find("Iteration stopped"), std::string::npos);
}

// A run that fails keeps the files of its last completed round, which are
// whole, and says which round they hold; the file whose writing failed
// (Latest_parm on a full disk) is removed. A failure in the first round
// keeps nothing and says so.
TEST_F(ZavaiFaults, AFailedRunKeepsTheFilesOfItsLastCompletedRound) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  {
    ScratchDir dir;
    prepare(dir, dependent_directives(31), true);
    std::filesystem::create_symlink("/dev/full", dir / "Latest_parm");
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    EXPECT_EQ(r.exit_status, 16) << r.out;
    const std::string note = "PAROUT, LEVAL hold round 1, the last completed round";
    EXPECT_NE(r.out.find(note), std::string::npos) << r.out;
    const std::string log = dir.read("ZAVAI.log");
    EXPECT_NE(log.find(note), std::string::npos) << log;
    EXPECT_LT(log.find(note), log.find("Program terminates with exit code 16")) << log;
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "Latest_parm"));
    // PAROUT: the two variances after the update of round 1; LEVAL: one
    // record of 4 + 8 * 2 + 40 bytes between its markers.
    ASSERT_TRUE(dir.exists("PAROUT"));
    std::istringstream parout(dir.read("PAROUT"));
    int l = 0, i = 0, j = 0, lines = 0;
    double v = 0.0;
    while (parout >> l >> i >> j >> v) {
      EXPECT_GT(v, 0.0);
      ++lines;
    }
    EXPECT_EQ(lines, 2);
    ASSERT_TRUE(dir.exists("LEVAL"));
    EXPECT_EQ(std::filesystem::file_size(dir / "LEVAL"), 4u + 60u + 4u);
  }
  {
    // LLIK cannot be written at the end: the standard errors written before
    // it are kept too.
    ScratchDir dir;
    prepare(dir, dependent_directives(31), true);
    std::filesystem::create_symlink("/dev/full", dir / "LLIK");
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    EXPECT_EQ(r.exit_status, 16) << r.out;
    EXPECT_NE(r.out.find(", the last completed round; PAROUT_STD is complete"), std::string::npos)
        << r.out;
    ASSERT_TRUE(dir.exists("PAROUT_STD"));
    EXPECT_GT(std::filesystem::file_size(dir / "PAROUT_STD"), 0u);
    EXPECT_TRUE(dir.exists("PAROUT"));
    EXPECT_TRUE(dir.exists("LEVAL"));
  }
  {
    ScratchDir dir;
    prepare(dir, dependent_directives(31), true);
    setenv("ZAV_FAIL_ALLOC", "EMPUPD1", 1);
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    unsetenv("ZAV_FAIL_ALLOC");
    EXPECT_EQ(r.exit_status, 16) << r.out;
    const std::string note = "No round was completed: no estimates are kept";
    EXPECT_NE(r.out.find(note), std::string::npos) << r.out;
    EXPECT_NE(dir.read("ZAVAI.log").find(note), std::string::npos);
    EXPECT_FALSE(dir.exists("PAROUT"));
    EXPECT_FALSE(dir.exists("LEVAL"));
  }
}

// A write of a round's files that fails is found when it is made: the run
// stops in that round with exit 16 and "Error writing" naming the file, and
// keeps the files of the round before, LEVAL cut back to its complete
// records. PAROUT or LEVAL on a full device fail in round 1; LEVAL under a
// file-size limit of 8 KiB fails in round 121 (records of 68 bytes). EM-REML
// runs its 1000 rounds on this model, and a failure used to be found only
// when the files were closed at the end.
TEST_F(ZavaiFaults, AFailedWriteOfARoundStopsTheRunInThatRound) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* file;
    long long limit;  // -1: the file is a link to /dev/full
    int kept;         // the last completed round
  };
  for (const Case& c : {Case{"PAROUT", -1, 0}, Case{"LEVAL", -1, 0}, Case{"LEVAL", 8192, 120}}) {
    SCOPED_TRACE(std::string(c.file) + " limit " + std::to_string(c.limit));
    ScratchDir dir;
    prepare(dir, dependent_directives(2), true);
    if (c.limit < 0) std::filesystem::create_symlink("/dev/full", dir / c.file);
    zav_test::RunOptions options;
    options.file_size_limit = c.limit;
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir, "", options);
    EXPECT_EQ(r.exit_status, 16) << r.out;
    const std::string message = std::string("Error writing ") + c.file;
    const std::string log = dir.read("ZAVAI.log");
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    EXPECT_NE(log.find(message), std::string::npos) << log;
    EXPECT_EQ(log.find("Finished with exit code 0"), std::string::npos);
    if (c.kept == 0) {
      EXPECT_NE(log.find("No round was completed: no estimates are kept"), std::string::npos)
          << log;
      continue;
    }
    EXPECT_NE(log.find("PAROUT, LEVAL, Latest_parm hold round " + std::to_string(c.kept) +
                       ", the last completed round"),
              std::string::npos)
        << log;
    const std::vector<std::string> records = zav_test::sequential_records(dir.read("LEVAL"));
    ASSERT_EQ(records.size(), static_cast<std::size_t>(c.kept));
    EXPECT_EQ(std::filesystem::file_size(dir / "LEVAL"), 68u * c.kept);
    std::int32_t round = 0;
    double theta[2];
    std::memcpy(&round, records.back().data(), 4);
    std::memcpy(theta, records.back().data() + 4, sizeof theta);
    EXPECT_EQ(round, c.kept);
    std::istringstream parout(dir.read("PAROUT"));
    int l = 0, i = 0, j = 0;
    double v = 0.0;
    for (double t : theta) {
      ASSERT_TRUE(parout >> l >> i >> j >> v);
      EXPECT_NEAR(v, t, 1e-7 * t);
    }
  }
}

// Input that the data-preparation program never writes, given to ZAVAI by
// editing its work files: each ends with exit 16 and a message that names
// the file, the place and the value, before the first round (or, for an
// indefinite matrix with a positive diagonal, at its first factorisation). They ran all
// 200 rounds with NaN in PAROUT and LLIK (exit 0), or ended with only "One
// or more diagonal elements in AI-Information matrix is 0.0".
TEST_F(ZavaiFaults, BadInputEndsTheRunNamingItsCause) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  // Replaces every copy of a double in a binary file.
  auto patch_double = [](const ScratchDir& dir, const char* file, double from, double to) {
    std::string bytes = dir.read(file);
    char a[8], b[8];
    std::memcpy(a, &from, 8);
    std::memcpy(b, &to, 8);
    int n = 0;
    for (std::size_t p = bytes.find(std::string(a, 8)); p != std::string::npos;
         p = bytes.find(std::string(a, 8), p + 8), ++n)
      bytes.replace(p, 8, b, 8);
    std::ofstream(dir / file, std::ios::binary) << bytes;
    return n;
  };
  // Element e (1-based) of a structure file: 4-byte level, level, value.
  auto patch_element = [](const ScratchDir& dir, const char* file, bool diagonal, double to) {
    std::string bytes = dir.read(file);
    for (std::size_t p = 0; p + 16 <= bytes.size(); p += 16) {
      std::int32_t a = 0, b = 0;
      std::memcpy(&a, bytes.data() + p, 4);
      std::memcpy(&b, bytes.data() + p + 4, 4);
      if ((a == b) != diagonal) continue;
      std::memcpy(bytes.data() + p + 8, &to, 8);
      std::ofstream(dir / file, std::ios::binary) << bytes;
      return static_cast<std::int64_t>(p / 16 + 1);
    }
    return std::int64_t{0};
  };
  struct Case {
    const char* name;
    const char* message;  // on the listing and in the run log
    const char* where;
  };
  auto expect_stop = [](const ScratchDir& dir, const Case& c) {
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    EXPECT_EQ(r.exit_status, 16) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.where), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_EQ(r.out.find("SUMMARY OF MINIMIZATION PROCESS"), std::string::npos) << c.name;
    const std::string log = dir.read("ZAVAI.log");
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
  };
  // The one-trait model with its starting residual variance in MODINF
  // replaced (every copy of it).
  auto residual_start = [&](const ScratchDir& dir, double to) {
    std::string d = dependent_directives(11);
    d.replace(d.find("2 1 1 28.0"), 10, "2 1 1 28.0123");
    prepare(dir, d, true);
    ASSERT_GT(patch_double(dir, "MODINF", static_cast<double>(28.0123f), to) +
                  patch_double(dir, "MODINF", 28.0123, to),
              0);
  };
  for (double to : {nan, inf}) {
    ScratchDir dir;
    residual_start(dir, to);
    expect_stop(
        dir,
        {"starting variance not finite", "A starting (co)variance in MODINF is not a finite number",
         std::isnan(to) ? "matrix 2, element (1,1): NaN" : "matrix 2, element (1,1): +Infinity"});
  }
  {
    ScratchDir dir;
    residual_start(dir, -12.0);
    expect_stop(dir,
                {"negative starting variance", "Negative Eigenvalues found in start parameters",
                 "GIVE BETTER STARTING VALUES"});
  }
  {
    // A genetic covariance of 30 with variances 12.6 and 0.91.
    ScratchDir dir;
    std::string d = two_trait_directives(11);
    d.replace(d.find("1 2 1 3.3937687694838439"), 24, "1 2 1 30.0");
    prepare(dir, d);
    expect_stop(dir,
                {"prior not positive definite", "Negative Eigenvalues found in start parameters",
                 "GIVE BETTER STARTING VALUES"});
  }
  {
    ScratchDir dir;
    prepare(dir, dependent_directives(11), true);
    std::string bytes = dir.read("RCDATA_R");
    const float bad = std::nanf("");
    std::memcpy(bytes.data() + 2 * 4, &bad, 4);  // record 3, its one real
    std::ofstream(dir / "RCDATA_R", std::ios::binary) << bytes;
    expect_stop(dir,
                {"trait value not finite", "RCDATA_R holds a value that is not a finite number",
                 "record 3, real variable 1: NaN"});
  }
  for (bool diagonal : {false, true}) {
    ScratchDir dir;
    prepare(dir, dependent_directives(11), true);
    const std::int64_t e = patch_element(dir, "AINV1", diagonal, diagonal ? -2.0 : nan);
    ASSERT_GT(e, 0);
    if (diagonal)
      expect_stop(dir, {"indefinite AINV1", "AINV1 is not positive definite",
                        "the diagonal element of level 1 is -2.00000000"});
    else
      expect_stop(dir,
                  {"AINV1 element not finite", "AINV1 holds a value that is not a finite number",
                   ("element " + std::to_string(e) + " (levels").c_str()});
  }
  // An indefinite AINV1 whose diagonal is positive: its first off-diagonal
  // element 40 times as large makes the MME indefinite, which the sparse
  // factorisations meet as a negative pivot, the symmetric indefinite one
  // of methods 41-44 as a negative eigenvalue of its D (the Cholesky one as
  // a failing factorisation).
  for (int method : {1, 11, 21, 41, 44}) {
    ScratchDir dir;
    prepare(dir, dependent_directives(method), true);
    std::string bytes = dir.read("AINV1");
    for (std::size_t p = 0; p + 16 <= bytes.size(); p += 16) {
      std::int32_t a = 0, b = 0;
      std::memcpy(&a, bytes.data() + p, 4);
      std::memcpy(&b, bytes.data() + p + 4, 4);
      if (a == b) continue;
      double v = 0.0;
      std::memcpy(&v, bytes.data() + p + 8, 8);
      v *= 40.0;
      std::memcpy(bytes.data() + p + 8, &v, 8);
      break;
    }
    std::ofstream(dir / "AINV1", std::ios::binary) << bytes;
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    EXPECT_EQ(r.exit_status, 16) << method << "\n" << r.out;
    const std::string message = "ERROR - the coefficient matrix is not positive semi-definite";
    EXPECT_NE(r.out.find(message), std::string::npos) << method << "\n" << r.out;
    const char* package = method == 1 ? "SPFAC" : method >= 41 ? "SYTRF" : "SNLDL";
    EXPECT_NE(r.out.find(std::string(package) + " met 1 negative pivot(s), the first at equation "),
              std::string::npos)
        << method;
    EXPECT_NE(dir.read("ZAVAI.log").find(message), std::string::npos) << method;
  }
}

// Standard errors and covariances of specified solutions ($SOL_COV):
// every solver gives the same SOL_STD, covariances of pairs outside the
// pattern of the MME included (herd levels, an animal and a herd), and the
// standard errors are those of the solution file.
TEST_F(ZavaiFaults, SpecifiedSolutionsGetTheirStandardErrorsAndCovariances) {
  auto numbers = [](const std::string& text) {
    std::vector<double> v;
    std::istringstream in(text);
    double x = 0.0;
    while (in >> x) v.push_back(x);
    return v;
  };
  // The SE column of SOL for an equation: herd levels are equations 1-6,
  // the groups 7-8, the animals from 9 on.
  auto sol_se = [](const std::string& sol, int eq) {
    std::istringstream in(sol);
    std::string line;
    const int cls = eq <= 6 ? 2 : 4, level = eq <= 6 ? eq : eq - 8;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      double v[9];
      int n = 0;
      while (n < 9 && f >> v[n]) ++n;
      if (n == 9 && v[0] == cls && v[6] == level) return v[8];
    }
    return std::nan("");
  };
  const std::vector<int> eqs = {1, 3, 10, 400};
  std::vector<double> reference;
  for (int method : {31, 1, 11, 21}) {
    ScratchDir dir;
    std::string d = dependent_directives(method);
    d.replace(d.find("$PRIOR"), 6, "$SOL_COV 4 1 3 10 400\n$PRIOR");
    prepare(dir, d + "$ZAVAI\n10\n1e-7\n1e-6\n1\n0\n", true);
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    ASSERT_EQ(r.exit_status, 0) << method << "\n" << r.out;
    EXPECT_EQ(r.out.find("not available in this build"), std::string::npos) << method;
    EXPECT_NE(r.out.find("Computation of standard errors of specified effects"), std::string::npos)
        << method;
    ASSERT_TRUE(dir.exists("SOL_STD")) << method;
    const std::vector<double> v = numbers(dir.read("SOL_STD"));
    // 1 + 4 solution lines of 5 numbers + 10 covariance lines of 4.
    ASSERT_EQ(v.size(), 1u + 4 * 5 + 10 * 4) << method;
    const std::string sol = dir.read("SOL");
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(v[1 + 5 * k + 1], eqs[k]) << method;
      EXPECT_NEAR(v[1 + 5 * k + 4], sol_se(sol, eqs[k]), 1e-5 * v[1 + 5 * k + 4])
          << method << " eq " << eqs[k];
    }
    if (reference.empty()) {
      reference = v;
      continue;
    }
    for (std::size_t i = 0; i < v.size(); ++i)
      EXPECT_NEAR(v[i], reference[i], 1e-5 * std::max(1.0, std::fabs(reference[i])))
          << method << " item " << i;
  }
}

}  // namespace
