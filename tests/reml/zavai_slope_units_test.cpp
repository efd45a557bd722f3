// A random regression recorded in other units: reaction times on days of
// 18 subjects, with a random intercept and a random slope per subject and
// their covariance, the reaction times c times and the days k times their
// recorded values. The slope's row of the matrix has the units of the trait
// over the covariable's: a change of units changes nothing but the units
// of the results. Under every ZAVAI method the exit status and the number
// of rounds (within one) stay those at c = 1, k = 1, the intercept
// variance and the residual are those at c = 1 times c^2, the covariance
// times c^2 / k and the slope variance times c^2 / k^2, and -2logL moves by
//   (n - rank X) ln c^2 + ln k^2,
// n the records and X the fixed equations (the mean and the fixed
// regression on days, whose equation's share of log|C| takes the ln k^2;
// the slopes' shares of log|C| and log|G| cancel). ZAV1's missing prior
// and ZAVAI's lock take the slope's variance in the units of the trait, so
// neither verdict moves with k.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using zav_test::read_file;
using zav_test::ScratchDir;

std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// The priors at c = k = 1, in THETA's order: intercept, covariance, slope,
// residual.
const std::vector<double> kPrior{600.0, 10.0, 35.0, 650.0};

// The factor of parameter p at units c and k.
double units_of(std::size_t p, double c, double k) {
  const double f[] = {c * c, c * c / k, c * c / (k * k), c * c};
  return f[p];
}

struct Outcome {
  int zav1 = -1, status = -1, rounds = -1;
  double llh = 0.0;
  std::vector<double> theta;  // LLIK's Theta, or QORN's posterior means
  std::vector<double> sd;     // QORN's posterior standard deviations
  double locked = 0.0;        // the value of the listing's first locked variance, 0: none
  int notes = 0;              // the listing's lines on estimates near the boundary
  // SOL's records below the header: class, effect field, solution, the
  // second real (the standard error).
  struct SolRecord {
    int kind = 0, effect = 0;
    double solution = 0.0, se = 0.0;
  };
  std::vector<SolRecord> sol;
  std::vector<double> parout;  // PAROUT's values in its order
  std::string out;
};

// The records of `file` with the reaction times times c and the days times
// k; `model` the model's random line and regression line, `priors` its
// prior lines at c = k = 1 with their units (c^2 / k^e, e the count of
// slope indices).
struct Prior {
  const char* element;
  double value;
  int slope_indices;
};

// grouped: each record also has the subject's group (integer variable 2:
// subject mod 3, plus 1), and SOL is written.
Outcome run(const std::string& file, const std::string& model, const std::vector<Prior>& priors,
            int method, double c, double k, bool grouped = false,
            const std::string& sections = "") {
  ScratchDir dir;
  std::string data;
  const std::string folder = zav_test::data_file("reml/slopes/");
  for (const std::string& line : zav_test::lines_of(read_file(folder + file))) {
    std::istringstream in(line);
    int subject = 0;
    double y = 0.0, x = 0.0;
    in >> subject >> y >> x;
    data += std::to_string(subject) + (grouped ? " " + std::to_string(subject % 3 + 1) : "") + " " +
            number(y * c) + " " + number(x * k) + "\n";
  }
  dir.write("data.txt", data);
  // Method 0: QORN, a short chain from fixed seeds.
  const bool qorn = method == 0;
  std::string text =
      "$COMMENT\nslopes\n$ANALYSE " + (qorn ? std::string("2 0") : "1 " + std::to_string(method)) +
      " 0 0\n$DATA ASCII (" + (grouped ? "2" : "1") + ",2,-999) data.txt\n$VARIABLE\nsubject" +
      (grouped ? " group" : "") + "\nreaction days\n$MODEL\n" + (qorn ? "1 1 0 0 0" : "1") + "\n" +
      model + "0\n" + (grouped ? "$SOLUTION\n" : "") + sections + "$PRIOR\n";
  for (const Prior& p : priors)
    text += std::string(p.element) + " " + number(p.value * c * c / std::pow(k, p.slope_indices)) +
            "\n";
  if (qorn) text += "$QORN\n3 0\n1234 5678\n20 200 1\n1 5\n2 5\n";
  dir.write("model.dir", text);
  Outcome r;
  const zav_test::RunResult z = zav_test::run_program("ZAV1", dir, "model.dir");
  r.zav1 = z.exit_status;
  r.out = z.out;
  if (z.exit_status != 0) return r;
  const zav_test::RunResult p = zav_test::run_program(qorn ? "QORN" : "ZAVAI", dir);
  r.status = p.exit_status;
  r.out = p.out;
  if (qorn && dir.exists("gparout"))
    for (const std::string& l : zav_test::lines_of(dir.read("gparout")))
      if (l.size() > 59) {
        r.theta.push_back(std::stod(l.substr(9, 25)));
        r.sd.push_back(std::stod(l.substr(34, 25)));
      }
  const std::string set = " set to ";
  for (const std::string& l : zav_test::lines_of(p.out)) {
    r.notes += l.find("near the boundary") != std::string::npos ||
               l.find("the largest of its trait") != std::string::npos;
    if (l.find("Variance ") != std::string::npos && l.find(set) != std::string::npos) {
      if (r.locked == 0.0) r.locked = std::stod(l.substr(l.find(set) + set.size()));
    }
  }
  if (dir.exists("SOL"))
    for (const std::string& l : zav_test::lines_of(dir.read("SOL"))) {
      std::istringstream in(l);
      Outcome::SolRecord x;
      int trait = 0, skip = 0;
      if (in >> x.kind >> trait >> x.effect >> skip >> skip >> skip >> skip >> x.solution >> x.se &&
          x.kind > 0)
        r.sol.push_back(x);
    }
  if (dir.exists("PAROUT"))
    for (const std::string& l : zav_test::lines_of(dir.read("PAROUT"))) {
      std::istringstream in(l);
      int m = 0, i = 0, j = 0;
      double v = 0.0;
      if (in >> m >> i >> j >> v) r.parout.push_back(v);
    }
  if (!dir.exists("LLIK")) return r;
  const std::string llik = dir.read("LLIK");
  const std::string label = "Evaluation:";
  r.rounds = std::stoi(llik.substr(llik.find(label) + label.size(), 30));
  const std::size_t l = llik.find("Log(lh):"), t = llik.find("Theta:"), s = llik.find("ASD:");
  r.llh = std::stod(llik.substr(l + 8, 40));
  std::istringstream in(llik.substr(t + 6, s - t - 6));
  for (double x; in >> x;) r.theta.push_back(x);
  return r;
}

// Mean and subject, a random intercept and slope per subject (matrix 1),
// the fixed regression on days and the random one within subjects.
const char* const kModel = "1 0 2 0 1\n1 1\n2 2 2(2)\n";
const std::vector<Prior> kPriors{
    {"1 1 1", 600.0, 0}, {"1 2 1", 10.0, 1}, {"1 2 2", 35.0, 2}, {"2 1 1", 650.0, 0}};

struct Units {
  double c, k;
};
const Units kUnits[] = {{1e-5, 1.0},  {1e-4, 1.0}, {1e-3, 1.0}, {1e3, 1.0}, {1e6, 1.0},
                        {1e7, 1.0},   {1e9, 1.0},  {1.0, 1e-3}, {1.0, 1e3}, {1.0, 1e5},
                        {1e-5, 1e-3}, {1e-5, 1e5}, {1e9, 1e-3}, {1e9, 1e5}};

class ZavaiSlopeUnits : public ::testing::TestWithParam<int> {};

TEST_P(ZavaiSlopeUnits, AChangeOfUnitsOfTraitOrCovariableChangesOnlyTheUnitsOfTheResults) {
  if (!zav_test::programs_built({"ZAV1", "ZAVAI"})) GTEST_SKIP() << "ZAV1 and ZAVAI not built";
  const int method = GetParam();
  const Outcome one = run("data.txt", kModel, kPriors, method, 1.0, 1.0);
  ASSERT_EQ(one.status, 0) << one.out;
  ASSERT_EQ(one.theta.size(), kPrior.size()) << one.out;
  constexpr int kRecords = 180, kFixedRank = 2;
  for (const Units& u : kUnits) {
    const Outcome at = run("data.txt", kModel, kPriors, method, u.c, u.k);
    const std::string where =
        "method " + std::to_string(method) + " c = " + number(u.c) + " k = " + number(u.k);
    ASSERT_EQ(at.zav1, 0) << where << "\n" << at.out;
    ASSERT_EQ(at.status, one.status) << where << "\n" << at.out;
    EXPECT_LE(std::abs(at.rounds - one.rounds), 1) << where << ": " << at.rounds << " rounds";
    EXPECT_EQ(at.notes, one.notes) << where << "\n" << at.out;
    ASSERT_EQ(at.theta.size(), one.theta.size()) << where;
    const int variance[][2] = {{0, 0}, {0, 2}, {2, 2}, {3, 3}};
    for (std::size_t p = 0; p < one.theta.size(); ++p) {
      const double scale = std::sqrt(one.theta[static_cast<std::size_t>(variance[p][0])] *
                                     one.theta[static_cast<std::size_t>(variance[p][1])]);
      EXPECT_NEAR(at.theta[p] / units_of(p, u.c, u.k), one.theta[p], 1e-5 * scale)
          << where << ", parameter " << p + 1;
    }
    const double shift = (kRecords - kFixedRank) * std::log(u.c * u.c) + std::log(u.k * u.k);
    EXPECT_NEAR(at.llh, one.llh + shift, 1e-6 * std::fabs(at.llh)) << where;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, ZavaiSlopeUnits,
                         ::testing::Values(1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33,
                                           34, 41, 42, 43, 44),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "method" + std::to_string(info.param);
                         });

// QORN's short chain from fixed seeds: its posterior means and SDs are
// those at c = k = 1 in the units of each parameter (the data are read as
// 4-byte reals, whose rounding at other units is the floor).
TEST(ZavaiSlopeUnits, QornsPosteriorsKeepTheUnitsOfTraitAndCovariable) {
  if (!zav_test::programs_built({"ZAV1", "QORN"})) GTEST_SKIP() << "ZAV1 and QORN not built";
  const Outcome one = run("data.txt", kModel, kPriors, 0, 1.0, 1.0);
  ASSERT_EQ(one.status, 0) << one.out;
  ASSERT_EQ(one.theta.size(), kPrior.size()) << one.out;
  for (const Units& u : kUnits) {
    const Outcome at = run("data.txt", kModel, kPriors, 0, u.c, u.k);
    const std::string where = "c = " + number(u.c) + " k = " + number(u.k);
    ASSERT_EQ(at.status, 0) << where << "\n" << at.out;
    ASSERT_EQ(at.theta.size(), one.theta.size()) << where;
    for (std::size_t p = 0; p < one.theta.size(); ++p) {
      const double f = units_of(p, u.c, u.k);
      EXPECT_NEAR(at.theta[p] / f, one.theta[p], 1e-4 * std::fabs(one.theta[p]))
          << where << ", parameter " << p + 1;
      ASSERT_GT(one.sd[p], 0.0) << where;
      EXPECT_NEAR(at.sd[p] / std::fabs(f), one.sd[p], 1e-3 * one.sd[p])
          << where << ", the SD of parameter " << p + 1;
    }
  }
}

// A slope's prior variance counts as missing by its size in the units of
// the trait: 35e-14 days^-2 (3e-12 of the reaction time's variance over
// the days) is missing and 35e-6 is not, the days in any units.
TEST(ZavaiSlopeUnits, ASlopesPriorCountsAsMissingWhateverTheCovariablesUnits) {
  if (!zav_test::programs_built({"ZAV1", "ZAVAI"})) GTEST_SKIP() << "ZAV1 and ZAVAI not built";
  for (double k : {1e-3, 1.0, 1e3, 1e5})
    for (double slope : {35e-14, 35e-6}) {
      const std::vector<Prior> priors{
          {"1 1 1", 600.0, 0}, {"1 2 1", 0.0, 1}, {"1 2 2", slope, 2}, {"2 1 1", 650.0, 0}};
      const Outcome r = run("data.txt", kModel, priors, 1, 1.0, k);
      const bool refused = r.out.find("counts as missing") != std::string::npos;
      EXPECT_EQ(refused, slope < 1e-10)
          << "k = " << number(k) << ", slope " << number(slope) << "\n"
          << r.out;
      EXPECT_EQ(r.zav1 != 0, refused) << "k = " << number(k);
    }
}

// Records without subject effects: the variance of a random slope without
// an intercept runs to the boundary and is locked there, at a value with
// the slope's units (times 1 / k^2), and the locked PAROUT starts the next
// run.
TEST(ZavaiSlopeUnits, ASlopeVarianceIsLockedOnTheBoundaryInTheCovariablesUnits) {
  if (!zav_test::programs_built({"ZAV1", "ZAVAI"})) GTEST_SKIP() << "ZAV1 and ZAVAI not built";
  const char* const model = "1 0 2 0 1(0)\n1 1\n2 2 2(2)\n";
  const std::vector<Prior> priors{{"1 1 1", 35.0, 2}, {"2 1 1", 650.0, 0}};
  const Outcome one = run("flat.txt", model, priors, 1, 1.0, 1.0);
  ASSERT_EQ(one.status, 0) << one.out;
  ASSERT_GT(one.locked, 0.0) << one.out;
  for (double k : {1e-3, 1e3, 1e5}) {
    const Outcome at = run("flat.txt", model, priors, 1, 1.0, k);
    ASSERT_EQ(at.status, 0) << "k = " << number(k) << "\n" << at.out;
    EXPECT_NEAR(at.locked * k * k, one.locked, 1e-6 * one.locked) << "k = " << number(k);
    ASSERT_EQ(at.theta.size(), 2u);
    EXPECT_NEAR(at.theta[0] * k * k, one.theta[0], 1e-6 * one.theta[0]) << "k = " << number(k);
    // The locked value as the next run's prior.
    const std::vector<Prior> next{{"1 1 1", at.theta[0] * k * k, 2}, {"2 1 1", at.theta[1], 0}};
    const Outcome again = run("flat.txt", model, next, 1, 1.0, k);
    EXPECT_EQ(again.zav1, 0) << "k = " << number(k) << "\n" << again.out;
  }
}

// A Poisson model (log link) of counts on days, 40 subjects without
// slopes of their own: the random slope's variance ends near the boundary
// (1.4e-3 of the intercept's 0.15 on days). With the days in other units
// every method ends converged at the same estimates, the slope's row in
// the days' units.
TEST(ZavaiSlopeUnits, AGeneralisedModelsSlopeVarianceKeepsItsUnits) {
  if (!zav_test::programs_built({"ZAV1", "ZAVAI"})) GTEST_SKIP() << "ZAV1 and ZAVAI not built";
  const std::vector<Prior> priors{
      {"1 1 1", 0.1, 0}, {"1 2 1", 0.001, 1}, {"1 2 2", 0.0025, 2}, {"2 1 1", 1.0, 0}};
  const std::string glmm = "$GLMM 1 VARF=POISSON LINK=LOG CF=0.5\n";
  for (int method : {1, 4, 11, 31}) {
    const Outcome one = run("counts.txt", kModel, priors, method, 1.0, 1.0, false, glmm);
    ASSERT_EQ(one.status, 0) << method << "\n" << one.out;
    ASSERT_EQ(one.parout.size(), 4u) << one.out;
    EXPECT_EQ(one.out.find("not converged"), std::string::npos) << one.out;
    for (double k : {1e-2, 1e2, 1e4}) {
      const std::string where = std::to_string(method) + ", k = " + number(k);
      const Outcome at = run("counts.txt", kModel, priors, method, 1.0, k, false, glmm);
      ASSERT_EQ(at.status, 0) << where << "\n" << at.out;
      EXPECT_EQ(at.out.find("not converged"), std::string::npos) << where << "\n" << at.out;
      ASSERT_EQ(at.parout.size(), one.parout.size()) << where;
      const int variance[][2] = {{0, 0}, {0, 2}, {2, 2}, {3, 3}};
      for (std::size_t p = 0; p < one.parout.size(); ++p) {
        const double scale = std::sqrt(one.parout[static_cast<std::size_t>(variance[p][0])] *
                                       one.parout[static_cast<std::size_t>(variance[p][1])]);
        EXPECT_NEAR(at.parout[p] / units_of(p, 1.0, k), one.parout[p], 1e-4 * scale)
            << where << ", parameter " << p + 1;
      }
    }
  }
}

// The prediction error variances of the slopes have the units c^2 / k^2:
// with the reaction times in 1e-5 of their units and the days in 1e5 days
// they are near 1e-19 and stay positive, their standard errors those at
// c = k = 1 times c / k; in 1e9 units and thousandths of days (1e34 times
// larger) the one dependent equation (the third group, beside the mean)
// keeps a standard error of 0 and every other is positive. Under each
// solver: SPFAC, SNLDL, dense Cholesky and LDL'.
TEST(ZavaiSlopeUnits, PredictionErrorVariancesAreJudgedInTheirOwnUnits) {
  if (!zav_test::programs_built({"ZAV1", "ZAVAI"})) GTEST_SKIP() << "ZAV1 and ZAVAI not built";
  const char* const model = "1 0 3 0 2 1\n1 1\n2 2 2(3)\n";
  for (int method : {1, 11, 31, 41}) {
    const Outcome one = run("data.txt", model, kPriors, method, 1.0, 1.0, true);
    ASSERT_EQ(one.status, 0) << method << "\n" << one.out;
    ASSERT_FALSE(one.sol.empty()) << method;
    for (const Units u : {Units{1e-5, 1e5}, Units{1e9, 1e-3}}) {
      const Outcome at = run("data.txt", model, kPriors, method, u.c, u.k, true);
      const std::string where =
          std::to_string(method) + " c = " + number(u.c) + " k = " + number(u.k);
      ASSERT_EQ(at.status, 0) << where << "\n" << at.out;
      ASSERT_EQ(at.sol.size(), one.sol.size()) << where;
      int zero = 0;
      for (std::size_t i = 0; i < one.sol.size(); ++i) {
        const Outcome::SolRecord& a = one.sol[i];
        // Random slopes: c / k; the fixed regression on days too; every
        // other equation c.
        const bool slope = (a.kind == 3 && a.effect == 2) || a.kind == 1;
        const double units = slope ? u.c / u.k : u.c;
        if (a.se == 0.0) ++zero;
        EXPECT_NEAR(at.sol[i].se / units, a.se, 1e-4 * a.se) << where << ", record " << i + 1;
      }
      EXPECT_EQ(zero, 1) << where;
    }
  }
}

}  // namespace
