// ZAVAI from starting values far from the optimum: variances 1e-6 and 1e6
// times their optimum, correlations of +-0.99 and of 1 within their
// printed digits. Every run from a valid start ends with exit 0, either
// converged with -2logL within 1e-4 of the optimum or not converged with
// the best round it reached in PAROUT, LEVAL and Latest_parm alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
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
using zavai_test::file_text;
using zavai_test::number_after;
using zavai_test::parout_values;

// A model the far starts are taken on: its folder, the directive file and
// its optimum (the lowest -2logL of the AI methods from the example's own
// start, and their estimates in PAROUT order).
struct Model {
  const char* name;
  const char* folder;  // relative to tests/data
  const char* directive;
  double optimum;
  std::vector<double> theta;
  int random_parameters;  // the first ones of THETA
  std::string text;       // the directives, when the folder has no file of them
  // Where the optimum lies at a singular matrix: the lowest -2logL a run
  // has reached nearer to it (0: the optimum).
  double lowest_reached = 0.0;
};

std::string model_text(const Model& m) {
  return !m.text.empty() ? m.text
                         : file_text(zav_test::data_file(std::string(m.folder) + m.directive));
}

const Model kAnimal{"animal_model",
                    "../../examples/animal_model/",
                    "animal_model_reml.dir",
                    1727.942592,
                    {10.103564, 24.809907},
                    1,
                    ""};
const Model kTwoTraits{"two_traits",
                       "../../examples/two_traits/",
                       "two_traits_reml.dir",
                       4764.534041,
                       {11.622051, 2.6263702, 3.4191485, 30.045435, 8.4964636, 20.897080},
                       3,
                       ""};
// The optimum lies at a genetic correlation of 1 (an independent dense
// maximisation: 240.666977).
const Model kBoundary{"boundary_two_trait",
                      "reml/boundary_two_trait/",
                      "",
                      240.666977,
                      {21.30, 6.379, 1.911, 28.0, 5.0, 9.0},
                      3,
                      zavai_test::boundary_two_trait(1)};
// The three traits of the example, the third half the first plus noise:
// the genetic matrix at the optimum is near singular (the smallest
// eigenvalue of its correlation form 5e-7).
const Model kThreeTraits{
    "three_traits",
    "reml/three_traits/",
    "",
    7042.554726,
    {11.695227, 2.7297193, 3.6782501, 5.9457214, 2.0687555, 3.1752359, 29.989420, 8.4807769,
     20.702393, 13.970170, 2.8420202, 22.660718},
    6,
    "$COMMENT\nthree traits\n$ANALYSE 1 1 0 0\n$DATA ASCII (2,3,-999) data.txt\n"
    "$VARIABLE\nanimal herd\nweight height t3\n$MODEL\n3\n1 0 2 2 1\n2 0 2 2 1\n3 0 2 2 1\n"
    "1 1\n1 1\n1 1\n0\n0\n0\n0\n$VAR_STR 1 PED 1 ASCII pedigree.txt\n$PRIOR\n1 1 1 1\n"
    "1 2 1 0\n1 2 2 1\n1 3 1 0\n1 3 2 0\n1 3 3 1\n2 1 1 1\n2 2 1 0\n2 2 2 1\n2 3 1 0\n"
    "2 3 2 0\n2 3 3 1\n",
    // The dense methods on the scale of G go on towards the singular G: on
    // two threads method 31 from residual correlations 0.99 ends at a
    // smallest eigenvalue of 3.5e-10 of the correlation form, 3e-4 lower.
    7042.554429};

std::string prior_lines(const Model& m, const std::vector<double>& theta) {
  std::string out;
  std::istringstream in(model_text(m));
  // The element labels of the example's own prior, in order.
  std::string line;
  bool prior = false;
  std::size_t k = 0;
  while (std::getline(in, line)) {
    if (line.rfind("$PRIOR", 0) == 0) {
      prior = true;
      continue;
    }
    if (!prior || line.empty() || line[0] == '$') {
      if (prior) break;
      continue;
    }
    std::istringstream f(line);
    int l = 0, i = 0, j = 0;
    f >> l >> i >> j;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", theta.at(k++));
    out += std::to_string(l) + " " + std::to_string(i) + " " + std::to_string(j) + " " + buf + "\n";
  }
  return out;
}

std::string directives(const Model& m, int method, const std::vector<double>& theta) {
  std::string d = model_text(m);
  const std::size_t a = d.find("$ANALYSE");
  d.replace(a, d.find('\n', a) - a, "$ANALYSE 1 " + std::to_string(method) + " 0 0");
  if (theta.empty()) return d;  // the model's own start
  const std::size_t p = d.find("$PRIOR");
  std::size_t e = d.find("\n$", p + 1);
  const std::string rest = e == std::string::npos ? "" : d.substr(e + 1);
  return d.substr(0, p) + "$PRIOR\n" + prior_lines(m, theta) + rest;
}

struct Outcome {
  int exit_status = -1;
  bool converged = false;
  double llh = NAN;
  double delta = NAN;  // the norm of the last update
  std::vector<double> parout, leval_theta;
  std::string listing, log;
};

std::vector<double> last_leval_theta(const ScratchDir& dir, std::size_t ncv) {
  std::ifstream in(dir / "LEVAL", std::ios::binary);
  std::vector<double> theta;
  std::int32_t len = 0;
  while (in.read(reinterpret_cast<char*>(&len), 4)) {
    std::vector<char> data(static_cast<std::size_t>(len));
    in.read(data.data(), len);
    in.read(reinterpret_cast<char*>(&len), 4);
    theta.assign(ncv, 0.0);
    std::memcpy(theta.data(), data.data() + 4, 8 * ncv);
  }
  return theta;
}

// How a run is made: on `threads` threads (0: those of the environment),
// at `print` level, ended after its first round by a STOP file.
struct RunSetting {
  int threads = 0;
  int print = 0;
  bool one_round = false;
};

Outcome run(const Model& m, int method, const std::vector<double>& theta,
            const RunSetting& how = {}) {
  ScratchDir dir;
  for (const char* f : {"data.txt", "pedigree.txt", "ped.txt"})
    if (std::filesystem::exists(zav_test::data_file(std::string(m.folder) + f)))
      dir.write(f, file_text(zav_test::data_file(std::string(m.folder) + f)));
  std::string d = directives(m, method, theta);
  if (how.print != 0) {
    const std::size_t a = d.find("$ANALYSE");
    d.replace(a, d.find('\n', a) - a,
              "$ANALYSE 1 " + std::to_string(method) + " 0 " + std::to_string(how.print));
  }
  dir.write("model.dir", d);
  zav_test::RunOptions options;
  if (how.threads > 0)
    options.environment = {"OMP_NUM_THREADS=" + std::to_string(how.threads), "KMP_NUM_THREADS",
                           "MKL_NUM_THREADS"};
  Outcome o;
  const zav_test::RunResult prep = zav_test::run_program("ZAV1", dir, "model.dir", options);
  if (prep.exit_status != 0) return o;
  if (how.one_round) dir.write("STOP", "");
  const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir, "", options);
  o.exit_status = r.exit_status;
  o.listing = r.out;
  o.log = dir.exists("ZAVAI.log") ? dir.read("ZAVAI.log") : "";
  o.converged = r.out.find("Converged on") != std::string::npos;
  if (dir.exists("LLIK")) {
    o.llh = number_after(dir.read("LLIK"), "Log(lh):");
    o.delta = number_after(dir.read("LLIK"), "||Delta||:");
  }
  if (dir.exists("PAROUT")) o.parout = parout_values(dir.read("PAROUT"));
  o.leval_theta = last_leval_theta(dir, m.theta.size());
  return o;
}

std::vector<double> scaled(const Model& m, double genetic, double residual) {
  std::vector<double> t = m.theta;
  for (std::size_t k = 0; k < t.size(); ++k)
    t[k] *= static_cast<int>(k) < m.random_parameters ? genetic : residual;
  return t;
}

// The verdict on a run from a valid start.
void expect_sound_end(const Model& m, int method, const Outcome& o, const std::string& what) {
  std::ostringstream at;
  at.precision(12);
  at << o.llh;
  const std::string id = std::string(m.name) + " method " + std::to_string(method) + " " + what +
                         ": -2logL " + at.str();
  ASSERT_EQ(o.exit_status, 0) << id << "\n"
                              << o.listing.substr(o.listing.size() > 4000 ? o.listing.size() - 4000
                                                                          : 0);
  ASSERT_TRUE(std::isfinite(o.llh)) << id;
  EXPECT_GE(o.llh, (m.lowest_reached != 0.0 ? m.lowest_reached : m.optimum) - 1e-4) << id;
  if (o.converged) {
    EXPECT_LE(o.llh, m.optimum + 1e-4) << id;
  } else {
    EXPECT_NE(o.log.find("Iteration stopped before convergence"), std::string::npos) << id;
  }
  // The files give the one round kept: PAROUT (8 digits) the parameters
  // of LEVAL's last record.
  ASSERT_EQ(o.parout.size(), o.leval_theta.size()) << id;
  for (std::size_t k = 0; k < o.parout.size(); ++k)
    EXPECT_NEAR(o.parout[k], o.leval_theta[k], 1e-7 * std::fabs(o.leval_theta[k]) + 1e-12)
        << id << " parameter " << k + 1;
}

class ZavaiFarStarts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zav_test::programs_built({"ZAV1", "ZAVAI"}))
      GTEST_SKIP() << "ZAV1 and ZAVAI are not both built";
  }
};

// Tervik EM from a residual 1e-6 of its optimum: its estimates of the
// residual (co)variances were lost (the inverse of EM's information kept
// no element below 1e-15 of the scaled matrix), round 2 set them to 0 and
// round 3 had -2logL -Infinity, which ended the run with "no information
// in data" (exit 16) or a failed factorisation.
TEST_F(ZavaiFarStarts, TervikEmFromAVanishingResidual) {
  const struct {
    const Model* model;
    int method;
  } cases[] = {{&kAnimal, 3}, {&kTwoTraits, 13}, {&kTwoTraits, 43}};
  for (const auto& c : cases) {
    const Outcome o = run(*c.model, c.method, scaled(*c.model, 1.0, 1e-6));
    expect_sound_end(*c.model, c.method, o, "residual x 1e-6");
  }
}

// Starts whose genetic correlation form is singular within its printed
// digits: the example's genetic covariance at a correlation of 1 - 8.6e-11
// was not bent (method 1 ended with exit 16 in round 1 on equations taken
// as dependent, and its message sent the user to ZAV4's iterative
// methods; method 31 ended not converged 41 above the optimum).
TEST_F(ZavaiFarStarts, StartsOnTheBoundaryWithinTheirDigitsAreBentAndLeft) {
  std::vector<double> r1 = kTwoTraits.theta;
  r1[1] = 0.99999999991 * std::sqrt(r1[0] * r1[2]);
  // G = [4 6; 6 9], a correlation of 1: bent to 1e-8 of its norm, no
  // method reached the optimum (method 1 ended at 250.27 in round 2, 31
  // at 249.06 without an acceptable step).
  const std::vector<double> g1 = {4.0, 6.0, 9.0, 28.0, 5.0, 9.0};
  const struct {
    const Model* model;
    int method;
    std::vector<double> start;
  } cases[] = {
      {&kTwoTraits, 1, r1}, {&kTwoTraits, 31, r1}, {&kBoundary, 1, g1}, {&kBoundary, 31, g1}};
  for (const auto& c : cases) {
    const Outcome o = run(*c.model, c.method, c.start);
    expect_sound_end(*c.model, c.method, o, "singular start");
    EXPECT_NEAR(o.llh, c.model->optimum, 1e-4) << c.model->name << " " << c.method;
    EXPECT_NE(o.listing.find("it is bent into the space"), std::string::npos) << c.method;
    EXPECT_EQ(o.listing.find("ZAV4"), std::string::npos) << c.method;
  }
}

// The three-trait optimum's G times 1e-6: the MME are so ill-conditioned
// that the sparse factorisations of round 2 took 21 (SNLDL, AMD) or 397
// (METIS) equations of the random effects as dependent, and the round's
// -2logL, short of their pivots, lay below the optimum (6983.71 and
// 7017.55, where the run ended as the best round); in round 3 others ended
// the run with exit 16 on equations taken as dependent that are not.
TEST_F(ZavaiFarStarts, ASolveThatLosesRandomEquationsIsAFailedStep) {
  for (int method : {1, 11, 21}) {
    const Outcome o = run(kThreeTraits, method, scaled(kThreeTraits, 1e-6, 1.0));
    expect_sound_end(kThreeTraits, method, o, "G x 1e-6");
  }
}

// The same start: the genetic matrix 1e-6 of the residual's scale, its
// correlation form near singular. Every AI step and every blend toward EM
// but the last ones gave a genetic matrix that is not positive definite
// (the gradient there points out of the space), and the last ones, nearly
// EM's step, moved it by a few per cent of itself: the runs ended at
// 7078.2 (no acceptable update step), 36 above the optimum. The first of
// those steps with its genetic matrix bent into the space leaves the start,
// and the methods reach the optimum (without converging: at its near
// singular optimum the run ends at its round limit). The sparse solvers
// here; the dense ones take a minute for their 200 rounds.
TEST_F(ZavaiFarStarts, AStartFarInsideTheSpaceIsLeftByABentStep) {
  for (int method : {1, 11}) {
    const Outcome o = run(kThreeTraits, method, scaled(kThreeTraits, 1e-6, 1.0));
    expect_sound_end(kThreeTraits, method, o, "G x 1e-6");
    EXPECT_NEAR(o.llh, kThreeTraits.optimum, 1e-4) << method;
    EXPECT_NE(o.listing.find("its random-effect matrices bent"), std::string::npos) << method;
  }
}

// The first derivatives of round 1 as the listing gives them (print
// level 1).
std::vector<double> first_derivatives(const std::string& listing) {
  std::vector<double> v;
  std::istringstream in(listing.substr(listing.find("Vector of first derivatives")));
  std::string line;
  while (std::getline(in, line) && v.size() < 64) {
    const std::size_t p = line.find("Row, Element :");
    if (p == std::string::npos) {
      if (!v.empty()) break;
      continue;
    }
    std::istringstream f(line.substr(p + 14));
    int row = 0;
    double x = NAN;
    f >> row >> x;
    v.push_back(x);
  }
  return v;
}

// The three-trait parameters of a round of method 21 from G x 1e-6, whose
// genetic correlation form has the smallest eigenvalue 1e-7 of its
// largest.
const std::vector<double> kNearSingularG = {11.62734291, 2.8376832,   2.791967465, 5.861907731,
                                            2.465039198, 3.464953471, 30.03206733, 8.395387429,
                                            21.45048802, 14.02345730, 2.531626879, 22.42994854};

// There the genetic derivatives q G^-1 - G^-1 S G^-1 are a difference of
// terms 1e9 times larger, and the rounding of S decided them: the
// derivative by G33 read -6.9 (method 31), 7.9 (method 41) and -26.7
// (method 41 on four threads), where -2logL rises by 4.4 per unit over
// the next 1e-6 of it; the AI steps differed in size from 0.5 to 5.1.
// Solved on the scale of G, every solver and thread count gives the same
// derivatives and step.
TEST_F(ZavaiFarStarts, DerivativesAtANearSingularGeneticMatrixDoNotDependOnTheSolver) {
  const struct { int method, threads; } cases[] = {{31, 1}, {41, 1}, {41, 4}, {31, 4}};
  std::vector<double> first;
  double step = NAN;
  for (const auto& c : cases) {
    const std::string id =
        "method " + std::to_string(c.method) + " on " + std::to_string(c.threads) + " threads";
    const Outcome o = run(kThreeTraits, c.method, kNearSingularG, {c.threads, 1, true});
    ASSERT_EQ(o.exit_status, 0) << id << "\n" << o.listing;
    const std::vector<double> g = first_derivatives(o.listing);
    ASSERT_EQ(g.size(), kNearSingularG.size()) << id;
    if (first.empty()) {
      first = g;
      step = o.delta;
      continue;
    }
    double largest = 0.0;
    for (int k = 0; k < kThreeTraits.random_parameters; ++k)
      largest = std::max(largest, std::fabs(first[k]));
    for (int k = 0; k < kThreeTraits.random_parameters; ++k)
      EXPECT_NEAR(g[k], first[k], 1e-5 * largest) << id << " derivative " << k + 1;
    EXPECT_NEAR(o.delta, step, 1e-3 * step) << id;
  }
}

// Either side of where the derivatives are taken on the scale of G (the
// smallest eigenvalue of the correlation form 1e-4 of its largest: a
// correlation of 0.99980002 in two traits) they agree: -2logL, the
// derivatives and the AI step of a round from two starts 4e-8 apart in
// that correlation.
TEST_F(ZavaiFarStarts, DerivativesOnBothSidesOfTheScaledFormAgree) {
  const double threshold = (1.0 - 1e-4) / (1.0 + 1e-4);
  std::vector<Outcome> o;
  for (double r : {threshold - 2e-8, threshold + 2e-8}) {
    std::vector<double> t = kTwoTraits.theta;
    t[1] = r * std::sqrt(t[0] * t[2]);
    o.push_back(run(kTwoTraits, 31, t, {1, 1, true}));
    ASSERT_EQ(o.back().exit_status, 0) << o.back().listing;
  }
  EXPECT_NEAR(o[0].llh, o[1].llh, 1e-9 * std::fabs(o[0].llh));
  const std::vector<double> a = first_derivatives(o[0].listing),
                            b = first_derivatives(o[1].listing);
  ASSERT_EQ(a.size(), kTwoTraits.theta.size());
  ASSERT_EQ(b.size(), a.size());
  double largest = 0.0;
  for (double x : a) largest = std::max(largest, std::fabs(x));
  for (std::size_t k = 0; k < a.size(); ++k)
    EXPECT_NEAR(a[k], b[k], 1e-5 * largest) << "derivative " << k + 1;
  EXPECT_NEAR(o[0].delta, o[1].delta, 1e-4 * o[0].delta);
}

// The dense method 41 from G x 1e-6 of the three-trait optimum, on one
// thread and on four: it ended at 7068.52 on four threads (7042.80 on
// two), no acceptable step left at a point where the rounding of the
// genetic derivatives had taken over. Both now reach the optimum.
TEST_F(ZavaiFarStarts, ADenseMethodReachesTheOptimumOnAnyThreadCount) {
  std::vector<double> llh;
  for (int threads : {1, 4}) {
    const Outcome o = run(kThreeTraits, 41, scaled(kThreeTraits, 1e-6, 1.0), {threads});
    const std::string id = "G x 1e-6 on " + std::to_string(threads) + " threads";
    expect_sound_end(kThreeTraits, 41, o, id);
    EXPECT_NEAR(o.llh, kThreeTraits.optimum, 1e-4) << id;
    llh.push_back(o.llh);
  }
  EXPECT_NEAR(llh[0], llh[1], 1e-5);
}

// The AI methods with step reduction (ending in 4) from the genetic
// variances 1e6 of theirs: the AI step is 1e12 of the parameters, and the
// divisors 1 to 1000 left every variance negative, so the run ended in
// round 1 at 16198.23 with no acceptable step. Past 1000 the divisor is
// doubled, and the runs converge at the optimum.
TEST_F(ZavaiFarStarts, StepReductionLeavesAStartFarAboveTheOptimum) {
  for (int method : {4, 14, 24, 34, 44}) {
    const Outcome o = run(kTwoTraits, method, scaled(kTwoTraits, 1e6, 1.0));
    expect_sound_end(kTwoTraits, method, o, "G x 1e6");
    EXPECT_TRUE(o.converged) << method;
    EXPECT_NEAR(o.llh, kTwoTraits.optimum, 1e-4) << method;
  }
}

// EM from the examples' own starts stops where the AI methods do: every
// estimate within 1e-5 relative of theirs, or not converged. Its tests,
// confirmed at g'AI^-1g below 1e-6, stopped Tervik EM on two traits 1.1e-4
// relative from them (the second genetic variance), Kelden EM 1.5e-4 there
// and 1.7e-5 on one trait.
TEST_F(ZavaiFarStarts, EmStopsAsNearTheOptimumAsTheAiMethods) {
  const struct {
    const Model* model;
    int method;
  } cases[] = {{&kTwoTraits, 3},  {&kTwoTraits, 43}, {&kAnimal, 13}, {&kAnimal, 33},
               {&kTwoTraits, 22}, {&kAnimal, 2},     {&kAnimal, 32}};
  for (const auto& c : cases) {
    const Outcome o = run(*c.model, c.method, {});
    expect_sound_end(*c.model, c.method, o, "its own start");
    if (!o.converged) continue;
    ASSERT_EQ(o.parout.size(), c.model->theta.size());
    for (std::size_t k = 0; k < o.parout.size(); ++k)
      EXPECT_NEAR(o.parout[k], c.model->theta[k], 1e-5 * c.model->theta[k])
          << c.model->name << " method " << c.method << " parameter " << k + 1;
  }
}

// A far start: the optimum's variances times `genetic` and `residual`
// (each matrix's covariances with them, so its correlations stay), or the
// optimum with the correlations of one matrix set to `r` (every pair for
// r > 0; for r < 0 the first pair, the others 0, to stay positive
// definite).
struct Start {
  const char* name;
  double genetic = 1.0, residual = 1.0;
  int matrix = 0;  // 1 genetic, 2 residual: the one whose correlations are set
  double r = 0.0;
  std::vector<double> values = {};  // a start given as it is
  bool reaches = false;             // every run ends within 1e-4 of the optimum
};

const Start kStarts[] = {
    {"G_1e-6", 1e-6, 1.0},      {"G_1e6", 1e6, 1.0},          {"R_1e-6", 1.0, 1e-6},
    {"R_1e6", 1.0, 1e6},        {"rG_0.99", 1, 1, 1, 0.99},   {"rG_-0.99", 1, 1, 1, -0.99},
    {"rR_0.99", 1, 1, 2, 0.99}, {"rR_-0.99", 1, 1, 2, -0.99},
};

// Starts given as they are. G = [4 6; 6 9], a genetic correlation of 1:
// step reduction (methods ending in 4) ended 6.3 above the optimum (24, 34,
// 44) or 0.04 to 0.8 above it (4, 14), without an acceptable step. Its
// divided AI steps stopped next to the boundary, a singular genetic matrix
// that no step leaves: the AI step there points out of the space.
const Start kBoundaryStarts[] = {
    {"G_r1", 1, 1, 0, 0, {4.0, 6.0, 9.0, 28.0, 5.0, 9.0}, true},
};

std::vector<double> start_values(const Model& m, const Start& s) {
  if (!s.values.empty()) return s.values;
  std::vector<double> t = scaled(m, s.genetic, s.residual);
  if (s.matrix == 0) return t;
  const int n = m.random_parameters == 1 ? 1 : m.random_parameters == 3 ? 2 : 3;
  const std::size_t first = s.matrix == 1 ? 0 : static_cast<std::size_t>(m.random_parameters);
  std::vector<double> v(static_cast<std::size_t>(n));
  std::size_t k = first;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j, ++k)
      if (i == j) v[static_cast<std::size_t>(i)] = t[k];
  k = first;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j, ++k) {
      if (i == j) continue;
      const double r = s.r > 0.0 || (i == 1 && j == 0) ? s.r : 0.0;
      t[k] = r * std::sqrt(v[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(j)]);
    }
  return t;
}

struct FarStart {
  const Model* model;
  const Start* start;
  int method;
};

std::string far_start_name(const ::testing::TestParamInfo<FarStart>& info) {
  std::string n = std::string(info.param.model->name) + "_" + info.param.start->name + "_method" +
                  std::to_string(info.param.method);
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

class ZavaiFarStartTable : public ::testing::TestWithParam<FarStart> {
 protected:
  void SetUp() override {
    if (!zav_test::programs_built({"ZAV1", "ZAVAI"}))
      GTEST_SKIP() << "ZAV1 and ZAVAI are not both built";
  }
};

TEST_P(ZavaiFarStartTable, EndsAtTheOptimumOrNotConvergedAtItsBestRound) {
  const FarStart& c = GetParam();
  const Outcome o = run(*c.model, c.method, start_values(*c.model, *c.start));
  expect_sound_end(*c.model, c.method, o, c.start->name);
  if (c.start->reaches) EXPECT_NEAR(o.llh, c.model->optimum, 1e-4) << c.start->name;
}

constexpr int kAiMethods[] = {1, 4, 11, 14, 21, 24, 31, 34, 41, 44};
constexpr int kEmMethods[] = {2, 3, 12, 13, 22, 23, 32, 33, 42, 43};

// Every model, start and method: 330 runs, hours of them, listed only when
// ZAV_FULL_FAR_STARTS is set where the tests are listed (the build) and run.
std::vector<FarStart> full_table() {
  std::vector<FarStart> v;
  if (std::getenv("ZAV_FULL_FAR_STARTS") == nullptr) return v;
  for (const Model* m : {&kTwoTraits, &kThreeTraits})
    for (const Start& s : kStarts) {
      for (int a : kAiMethods) v.push_back({m, &s, a});
      for (int e : kEmMethods) v.push_back({m, &s, e});
    }
  for (const Start& s : kBoundaryStarts)
    for (int a : kAiMethods) v.push_back({&kBoundary, &s, a});
  return v;
}

// The default suite: each model and start under one AI method and, on
// two traits, one EM method, the solvers and variants taken in turn (an EM
// run of three traits takes minutes: those are in the full table only);
// the boundary starts under every solver of step reduction.
std::vector<FarStart> default_table() {
  std::vector<FarStart> v;
  std::size_t k = 0;
  for (const Model* m : {&kTwoTraits, &kThreeTraits})
    for (const Start& s : kStarts) {
      v.push_back({m, &s, kAiMethods[k % 10]});
      if (m == &kTwoTraits) v.push_back({m, &s, kEmMethods[(k + 3) % 10]});
      ++k;
    }
  // The boundary starts under step reduction, each solver.
  for (const Start& s : kBoundaryStarts)
    for (int a : {4, 14, 24, 34, 44}) v.push_back({&kBoundary, &s, a});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Default, ZavaiFarStartTable, ::testing::ValuesIn(default_table()),
                         far_start_name);
INSTANTIATE_TEST_SUITE_P(Full, ZavaiFarStartTable, ::testing::ValuesIn(full_table()),
                         far_start_name);

}  // namespace
