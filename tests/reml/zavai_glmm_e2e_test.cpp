// End-to-end runs of ZAV1 then ZAVAI on a generalised linear mixed model: a
// Poisson trait with the log link, a fixed herd and a random sire. The
// estimates must equal the same alternation of pseudo data and REML done
// densely here (the working variable and weight of every record from the
// current solutions, the restricted likelihood of V = ZZ'vs + W^-1 ve
// maximised by reml_ref::Likelihood, the solutions of the mixed-model
// equations at the estimates), over as many outer rounds as the program
// made; and the rounds must print their change measures and stop by their
// criterion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run/library_threads.h"
#include "reml/reml_reference.h"
#include "support/listing_numbers.h"
#include "test_util.h"

namespace {

using reml_ref::Likelihood;
using reml_ref::Mat;
using reml_ref::Rng;
using zav_test::ScratchDir;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAVAI"});
}

struct Record {
  int herd, sire;
  float y;
};

constexpr int kHerds = 4, kSires = 10;

std::vector<Record> poisson_data() {
  Rng rng(31);
  std::vector<double> sire(kSires);
  for (double& s : sire) s = 0.5 * rng.normal();
  std::vector<Record> data;
  for (int i = 0; i < 120; ++i) {
    const int h = i % kHerds, s = (i * 5 + i / 7) % kSires;
    const double mean = std::exp(0.6 + 0.3 * h + sire[s]);
    int k = 0;  // Poisson deviate by multiplying uniforms
    for (double p = rng.uniform(), lim = std::exp(-mean); p > lim; p *= rng.uniform()) ++k;
    data.push_back({h + 1, s + 1, static_cast<float>(k)});
  }
  return data;
}

std::string directives(const std::string& extra, int method) {
  return "$COMMENT\nPoisson sire model\n$ANALYSE 1 " + std::to_string(method) +
         " 0 0\n$DATA ASCII (3,2,-999) data.txt\n$VARIABLE\n"
         "mu herd sire\ny w\n$MODEL\n1\n1 2 2 2 3\n1 1\n0\n0\n$GLMM 1 VARF=POISSON LINK=LOG "
         "CF=0.5\n"
         "$PRIOR\n1 1 1 0.2\n2 1 1 1.0\n" +
         extra;
}

zav_test::RunResult run(const ScratchDir& dir, const std::vector<Record>& data,
                        const std::string& extra = "", int method = 31) {
  std::string text;
  for (const Record& r : data)
    text += "1 " + std::to_string(r.herd) + " " + std::to_string(r.sire) + " " +
            std::to_string(static_cast<int>(r.y)) + " 1.0\n";
  dir.write("data.txt", text);
  dir.write("model.dir", directives(extra, method));
  const zav_test::RunResult z1 = zav_test::run_program("ZAV1", dir, "model.dir");
  EXPECT_EQ(z1.exit_status, 0) << z1.out;
  return zav_test::run_program("ZAVAI", dir);
}

using zav_test::numbers_after;

// The values of the "GLMM CD:" lines in listing order.
std::vector<double> change_measures(const std::string& listing) {
  std::vector<double> cd;
  for (std::size_t p = listing.find("GLMM CD:"); p != std::string::npos;
       p = listing.find("GLMM CD:", p + 1))
    cd.push_back(std::stod(listing.substr(p + 8, 40)));
  return cd;
}

// The alternation of pseudo data and REML, written densely.
class Alternation {
 public:
  explicit Alternation(std::vector<Record> data)
      : data_(std::move(data)), n_(static_cast<int>(data_.size())) {
    lik_.X = Mat(n_, kHerds);
    for (int k = 0; k < n_; ++k) lik_.X(k, data_[k].herd - 1) = 1.0;
  }

  // One outer round from the solutions of the round before (the
  // observations in the first); returns the estimates (vs, ve).
  std::vector<double> round(std::vector<double> start) {
    std::vector<double> z(n_), w(n_);
    for (int k = 0; k < n_; ++k) {
      const Record& r = data_[k];
      double mu, eta;
      if (sol_.empty()) {
        mu = static_cast<double>((r.y + 0.5f) / (2.0f * 0.5f + 1.0f));
        eta = std::log(mu);
      } else {
        eta = sol_[r.herd - 1] + sol_[kHerds + r.sire - 1];
        mu = std::exp(eta);
      }
      const double d = 1.0 / mu;
      // The pseudo data are 4-byte reals.
      w[k] = static_cast<double>(static_cast<float>(1.0 / (d * d * mu)));
      z[k] = static_cast<double>(static_cast<float>((static_cast<double>(r.y) - mu) * d + eta));
    }
    Mat Vs(n_, n_), Ve(n_, n_);
    for (int a = 0; a < n_; ++a) {
      Ve(a, a) = 1.0 / w[a];
      for (int b = 0; b < n_; ++b) Vs(a, b) = data_[a].sire == data_[b].sire ? 1.0 : 0.0;
    }
    lik_.Vp = {Vs, Ve};
    lik_.y = z;
    const std::vector<double> theta = lik_.minimise(start);
    solve_mme(theta, z, w);
    return theta;
  }

 private:
  // Herd and sire solutions of the mixed-model equations at theta.
  void solve_mme(const std::vector<double>& theta, const std::vector<double>& z,
                 const std::vector<double>& w) {
    const int m = kHerds + kSires;
    Mat C(m, m);
    std::vector<double> rhs(m, 0.0);
    for (int k = 0; k < n_; ++k) {
      const int cols[2] = {data_[k].herd - 1, kHerds + data_[k].sire - 1};
      const double wk = w[k] / theta[1];
      for (int p : cols) {
        rhs[p] += wk * z[k];
        for (int q : cols) C(p, q) += wk;
      }
    }
    for (int s = kHerds; s < m; ++s) C(s, s) += 1.0 / theta[0];
    sol_ = Likelihood::solve(C, rhs);
  }

  std::vector<Record> data_;
  int n_;
  Likelihood lik_;
  std::vector<double> sol_;
};

class ZavaiGlmm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAVAI are not both built";
    zav::set_library_threads(1);  // the dense solves here are small
  }
};

TEST_F(ZavaiGlmm, PoissonSireModelEqualsTheDenseAlternationOfPseudoDataAndReml) {
  const std::vector<Record> data = poisson_data();
  ScratchDir dir;
  const zav_test::RunResult r = run(dir, data);
  ASSERT_EQ(r.exit_status, 0) << r.out;

  // The outer rounds: one summary row and one change measure each, ending
  // by the criterion (CD <= 1e-4 from the sixth round on, or CD <= 1e-7).
  const std::vector<double> cd = change_measures(r.out);
  ASSERT_GE(cd.size(), 2u) << r.out;
  ASSERT_LT(cd.size(), 100u);
  for (std::size_t k = 0; k + 1 < cd.size(); ++k)
    EXPECT_TRUE(cd[k] > 1e-7 && (cd[k] > 1e-4 || k + 1 <= 5)) << k;
  EXPECT_TRUE(cd.back() <= 1e-7 || (cd.back() <= 1e-4 && cd.size() >= 6)) << cd.back();
  EXPECT_NE(r.out.find("round  Eval  Criterion   !!Delta!! !!Gradient!!"), std::string::npos);
  EXPECT_NE(r.out.find("GLMM iteration converged"), std::string::npos);
  EXPECT_EQ(r.out.find("GLMM iteration not converged"), std::string::npos);
  EXPECT_EQ(r.out.find("not available"), std::string::npos);
  // ||Delta|| of LLIK is the last change measure.
  const std::vector<double> llik_delta =
      numbers_after(dir.read("LLIK"), "||Delta||:", "||Gradient||");
  ASSERT_EQ(llik_delta.size(), 1u);
  EXPECT_NEAR(llik_delta[0], cd.back(), 1e-12 + 1e-6 * cd.back());

  // The same number of rounds done here.
  Alternation alt(data);
  std::vector<double> theta{0.2, 1.0}, previous = theta;
  for (std::size_t k = 0; k < cd.size(); ++k) {
    theta = alt.round(theta);
    const double want = std::sqrt(
        0.5 * (std::pow(theta[0] - previous[0], 2) + std::pow(theta[1] - previous[1], 2)));
    if (want > 1e-3) {
      EXPECT_NEAR(cd[k], want, 1e-5 * want) << "change measure of round " << k + 1;
    }
    previous = theta;
  }
  const std::vector<double> got = numbers_after(dir.read("LLIK"), "Theta:", "ASD:");
  ASSERT_EQ(got.size(), 2u);
  ASSERT_GT(theta[0], 0.05);  // a sire variance well inside the parameter space
  for (int i = 0; i < 2; ++i)
    EXPECT_NEAR(got[i], theta[i], 1e-6 * theta[i]) << "parameter " << i + 1;
}

// The sparse solvers and the other AI and EM updates reach the estimates of
// the dense AI run above.
TEST_F(ZavaiGlmm, SparseSolversAndOtherUpdatesGiveTheSameEstimates) {
  const std::vector<Record> data = poisson_data();
  ScratchDir ref;
  ASSERT_EQ(run(ref, data).exit_status, 0);
  const std::vector<double> want = numbers_after(ref.read("LLIK"), "Theta:", "ASD:");
  ASSERT_EQ(want.size(), 2u);
  for (const int method : {1, 21, 34, 44, 32, 42, 33, 43}) {
    ScratchDir dir;
    const zav_test::RunResult r = run(dir, data, "", method);
    ASSERT_EQ(r.exit_status, 0) << method << "\n" << r.out;
    EXPECT_NE(r.out.find("GLMM iteration converged"), std::string::npos) << method;
    const std::vector<double> got = numbers_after(dir.read("LLIK"), "Theta:", "ASD:");
    ASSERT_EQ(got.size(), 2u);
    const double tol = method % 10 == 2 || method % 10 == 3 ? 1e-5 : 1e-8;
    for (int i = 0; i < 2; ++i)
      EXPECT_NEAR(got[i], want[i], tol * want[i]) << "method " << method << " parameter " << i + 1;
  }
}

// Every parameter restricted: nothing can move, the change measure is 0
// (not 0/0) and the outer iteration ends after its first round.
TEST_F(ZavaiGlmm, EveryParameterRestrictedGivesAChangeMeasureOfZero) {
  ScratchDir dir;
  const zav_test::RunResult r = run(dir, poisson_data(), "$VAR_REST\nVAR 1 ALL\nVAR 2 ALL\n");
  ASSERT_EQ(r.exit_status, 0) << r.out;
  const std::vector<double> cd = change_measures(r.out);
  ASSERT_EQ(cd.size(), 1u) << r.out;
  EXPECT_EQ(cd[0], 0.0);
  EXPECT_EQ(r.out.find("NaN"), std::string::npos);
  EXPECT_NE(r.out.find("GLMM iteration converged"), std::string::npos);
  const std::vector<double> theta = numbers_after(dir.read("LLIK"), "Theta:", "ASD:");
  ASSERT_EQ(theta.size(), 2u);
  EXPECT_DOUBLE_EQ(theta[0], 0.2);
  EXPECT_DOUBLE_EQ(theta[1], 1.0);
}

// A STOP file ends the outer iteration too; the listing and the run log
// then say that it did not converge.
TEST_F(ZavaiGlmm, StopFileEndsTheOuterIterationUnconverged) {
  ScratchDir dir;
  dir.write("STOP", "");
  const zav_test::RunResult r = run(dir, poisson_data());
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.out.find("MINIMIZATION PROCESS TERMINATED BY USER"), std::string::npos);
  EXPECT_EQ(change_measures(r.out).size(), 1u);
  EXPECT_NE(r.out.find("GLMM iteration not converged"), std::string::npos);
  EXPECT_EQ(r.out.find("GLMM iteration converged"), std::string::npos);
  const std::string log = dir.read("ZAVAI.log");
  EXPECT_NE(log.find("GLMM iteration not converged"), std::string::npos) << log;
  EXPECT_NE(log.find("Finished with exit code 0"), std::string::npos) << log;
}

// A generalised model that fails gives the note of a failed run on the
// listing and in the run log, as a linear model does: its rounds write no
// files, and what the end of the run has written whole is kept.
TEST_F(ZavaiGlmm, AFailedRunSaysWhatItKeeps) {
  const std::string none =
      "The rounds of a generalised model write no files: no estimates of them are kept";
  struct Case {
    const char* name;
    bool full_llik;  // LLIK a link to /dev/full; otherwise the update finds no memory
    std::string note;
    bool kept;  // PAROUT and PAROUT_STD
  };
  const Case cases[] = {
      {"LLIK on a full device", true, none + "; PAROUT and PAROUT_STD are complete", true},
      {"no memory for the update", false, none, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.full_llik && !std::filesystem::exists("/dev/full")) continue;
    ScratchDir dir;
    if (c.full_llik)
      std::filesystem::create_symlink("/dev/full", dir / "LLIK");
    else
      setenv("ZAV_FAIL_ALLOC", "EMPUPD1", 1);
    const zav_test::RunResult r = run(dir, poisson_data());
    unsetenv("ZAV_FAIL_ALLOC");
    EXPECT_EQ(r.exit_status, 16) << r.out;
    const std::string log = dir.read("ZAVAI.log");
    EXPECT_NE(r.out.find(c.note), std::string::npos) << r.out;
    EXPECT_NE(log.find(c.note), std::string::npos) << log;
    if (!c.kept) EXPECT_EQ(log.find("complete"), std::string::npos) << log;
    for (const char* f : {"PAROUT", "PAROUT_STD"}) EXPECT_EQ(dir.exists(f), c.kept) << f;
  }
}

}  // namespace
