// The EM methods and the restrictions on the examples: EM reports
// convergence only near the optimum the AI methods reach, a restricted
// correlation holds in every file, Tervik EM reaches the restricted
// optimum or refuses the model, and Kelden EM's first step on a trait
// recorded on a few records stays finite.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using zav_test::read_file;
using zav_test::ScratchDir;

struct EmRun {
  zav_test::RunResult zavai;
  double llh = 0.0, delta = 0.0;
  std::vector<double> theta, parout;
};

// ZAV1 and ZAVAI on an example with its directive file's method and priors
// replaced, and `extra` appended; `data` replaces the example's data.
EmRun run(const ScratchDir& dir, const std::string& example, const std::string& file, int method,
          const std::string& prior, const std::string& extra = "", const std::string& data = "",
          bool stop_after_one = false) {
  const std::string ex = zav_test::data_file("../../examples/" + example + "/");
  dir.write("pedigree.txt", read_file(ex + "pedigree.txt"));
  dir.write("data.txt", data.empty() ? read_file(ex + "data.txt") : data);
  std::string text = read_file(ex + file);
  const std::size_t a = text.find("$ANALYSE 1 ");
  text.replace(a, text.find(' ', a + 11) - a, "$ANALYSE 1 " + std::to_string(method));
  text = text.substr(0, text.find("$PRIOR")) + "$PRIOR\n" + prior + extra;
  dir.write("model.dir", text);
  EmRun r;
  const zav_test::RunResult z = zav_test::run_program("ZAV1", dir, "model.dir");
  EXPECT_EQ(z.exit_status, 0) << z.out;
  if (stop_after_one) dir.write("STOP", "");
  r.zavai = zav_test::run_program("ZAVAI", dir);
  if (!dir.exists("LLIK")) return r;
  const std::string llik = dir.read("LLIK");
  auto value = [&](const char* label) {
    return std::stod(llik.substr(llik.find(label) + std::string(label).size(), 40));
  };
  r.llh = value("Log(lh):");
  r.delta = value("||Delta||:");
  const std::size_t t = llik.find("Theta:"), s = llik.find("ASD:");
  std::istringstream in(llik.substr(t + 6, s - t - 6));
  for (double x; in >> x;) r.theta.push_back(x);
  for (const std::string& line : zav_test::lines_of(dir.read("PAROUT")))
    if (line.size() > 10) r.parout.push_back(std::stod(line.substr(10)));
  return r;
}

bool converged(const EmRun& r) {
  return r.zavai.out.find("Parameter vector for L at convergence") != std::string::npos;
}

constexpr const char* kTwoTraitPrior =
    "1 1 1 8.0\n1 2 1 2.0\n1 2 2 5.0\n2 1 1 25.0\n2 2 1 5.0\n2 2 2 18.0\n";

class ZavaiEm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zav_test::programs_built({"ZAV1", "ZAVAI"}))
      GTEST_SKIP() << "ZAV1 and ZAVAI are not both built";
  }
};

// A tiny variance makes EM's step tiny far from the optimum (-2logL
// 1727.942592): the EM methods reach it, or say that they did not converge
// (or fail): no run reports a convergence it did not reach.
TEST_F(ZavaiEm, EmReportsConvergenceOnlyAtTheOptimum) {
  for (const char* prior : {"1 1 1 28e-6\n2 1 1 28.0\n", "1 1 1 28.0\n2 1 1 28e-6\n"})
    for (int method : {2, 3}) {
      ScratchDir dir;
      const EmRun r = run(dir, "animal_model", "animal_model_reml.dir", method, prior);
      const bool claimed = r.zavai.out.find("Converged on") != std::string::npos;
      if (claimed || converged(r))
        EXPECT_NEAR(r.llh, 1727.942592, 1e-4) << method << " from " << prior;
      if (r.zavai.exit_status == 0 && !converged(r))
        EXPECT_NE(r.zavai.out.find("Parameter vector for L, iteration not converged"),
                  std::string::npos)
            << method;
    }
}

// $VAR_REST COR 1 E 2,1 keeps the genetic correlation of the priors
// while the variances move; THETA in LLIK and PAROUT hold
// the same parameters; AI and Kelden EM reach the same restricted optimum,
// another than that of COV 1 E 2,1.
TEST_F(ZavaiEm, ARestrictedCorrelationHoldsInEveryFile) {
  ScratchDir cov_dir;
  const EmRun cov = run(cov_dir, "two_traits", "two_traits_reml.dir", 1, kTwoTraitPrior,
                        "$VAR_REST COV 1 E 2,1\n");
  // Priors near the restricted optimum with the example's correlation.
  const std::string prior =
      "1 1 1 11.4\n1 2 1 1.97744\n1 2 2 3.43\n2 1 1 30.2\n2 2 1 8.93\n2 2 2 20.9\n";
  const double rho = 1.97744 / std::sqrt(11.4 * 3.43);
  double ai_llh = 0.0;
  for (int method : {1, 4, 2, 31}) {
    ScratchDir dir;
    const EmRun r =
        run(dir, "two_traits", "two_traits_reml.dir", method, prior, "$VAR_REST COR 1 E 2,1\n");
    ASSERT_EQ(r.zavai.exit_status, 0) << method << "\n" << r.zavai.out;
    ASSERT_EQ(r.theta.size(), 6u);
    ASSERT_EQ(r.parout.size(), 6u);
    EXPECT_NEAR(r.theta[1] / std::sqrt(r.theta[0] * r.theta[2]), rho, 1e-9) << method;
    for (std::size_t k = 0; k < 6; ++k)
      EXPECT_NEAR(r.parout[k], r.theta[k], 1e-7 * std::fabs(r.theta[k])) << method << ", " << k;
    const std::string latest = dir.read("Latest_parm");
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7f", r.theta[1]);
    EXPECT_NE(latest.find(buf), std::string::npos) << method << ": " << buf << "\n" << latest;
    EXPECT_GT(r.llh, cov.llh + 1e-3) << method;
    if (method == 1) ai_llh = r.llh;
    EXPECT_NEAR(r.llh, ai_llh, 1e-4) << method;
    EXPECT_TRUE(converged(r)) << method;
  }
}

// Tervik EM keeps residual restrictions and reaches the restricted optimum
// of the AI methods; random-effect restrictions it cannot keep end the run
// with a message that names the methods that can.
TEST_F(ZavaiEm, TervikEmReachesTheRestrictedOptimumOrRefusesTheModel) {
  struct Case {
    const char* rest;
    double optimum;     // of method 1; 0: refused
    const char* prior;  // near the optimum, with the kept value
  };
  const Case cases[] = {
      {"COV 2 E 2,1", 4768.390895,
       "1 1 1 12.8\n1 2 1 4.82\n1 2 2 4.14\n2 1 1 28.5\n2 2 1 5.0\n2 2 2 19.7\n"},
      {"VAR 2 E 1", 4768.182085,
       "1 1 1 15.8\n1 2 1 3.50\n1 2 2 3.62\n2 1 1 25.0\n2 2 1 7.29\n2 2 2 20.6\n"},
      {"VAR 1 E 2", 0.0, kTwoTraitPrior},
      {"COV 1 E 2,1", 0.0, kTwoTraitPrior}};
  for (const Case& c : cases) {
    const std::string extra = std::string("$VAR_REST ") + c.rest + "\n";
    ScratchDir dir;
    const EmRun r = run(dir, "two_traits", "two_traits_reml.dir", 3, c.prior, extra);
    if (c.optimum == 0.0) {
      EXPECT_EQ(r.zavai.exit_status, 16) << c.rest;
      EXPECT_NE(dir.read("ZAVAI.log").find("methods ending in 1, 2 or 4 estimate this model"),
                std::string::npos)
          << c.rest;
      continue;
    }
    ASSERT_EQ(r.zavai.exit_status, 0) << c.rest << "\n" << r.zavai.out;
    EXPECT_NEAR(r.llh, c.optimum, 1e-4) << c.rest;
    EXPECT_TRUE(converged(r)) << c.rest;
  }
}

// Height kept on 13 of the 600 records (herds 1 and 2, animals divisible
// by 9): the EM covariance of the residual elements counts the records of
// both, so Kelden EM's first step is of the size of the parameters (it was
// 2.4e17 with the count of one element).
TEST_F(ZavaiEm, KeldenEmsFirstStepOnARarelyRecordedTraitStaysFinite) {
  std::string data;
  const std::string ex = zav_test::data_file("../../examples/two_traits/data.txt");
  for (const std::string& line : zav_test::lines_of(read_file(ex))) {
    std::istringstream in(line);
    long animal = 0, herd = 0;
    std::string w, h;
    in >> animal >> herd >> w >> h;
    if (!((herd == 1 || herd == 2) && animal % 9 == 0)) h = "-999";
    data += std::to_string(animal) + " " + std::to_string(herd) + " " + w + " " + h + "\n";
  }
  ScratchDir dir;
  const EmRun r = run(dir, "two_traits", "two_traits_reml.dir", 2, kTwoTraitPrior, "", data, true);
  ASSERT_EQ(r.zavai.exit_status, 0) << r.zavai.out;
  EXPECT_LT(r.delta, 10.0);
  ASSERT_EQ(r.parout.size(), 6u);
  EXPECT_NE(r.parout[0], 8.0) << "the first step was not taken";
}

}  // namespace
