// End-to-end runs of ZAV1 then ZAVAI on small models: the estimates
// against closed-form ANOVA REML of balanced designs and against an
// independent dense maximisation of the restricted likelihood, the
// agreement of AI, EM and blended methods, the first derivatives against
// central differences, the standard errors against a numerical Hessian,
// and the files of the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "reml/reml_reference.h"
#include "support/dense_reference.h"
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

// A value written with three decimals and the 4-byte real the programs read.
struct Value {
  std::string text;
  double read;
};
Value value(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return {buf, static_cast<double>(std::strtof(buf, nullptr))};
}

zav_test::RunResult run(const ScratchDir& dir, const std::string& directives) {
  dir.write("model.dir", directives);
  const zav_test::RunResult z1 = zav_test::run_program("ZAV1", dir, "model.dir");
  EXPECT_EQ(z1.exit_status, 0) << z1.out;
  return zav_test::run_program("ZAVAI", dir);
}

using zav_test::numbers_after;

std::vector<double> llik_theta(const ScratchDir& dir) {
  return numbers_after(dir.read("LLIK"), "Theta:", "ASD:");
}
std::vector<double> llik_asd(const ScratchDir& dir) {
  return numbers_after(dir.read("LLIK"), "ASD:", "");
}
double llik_criterion(const ScratchDir& dir) {
  const std::vector<double> v = numbers_after(dir.read("LLIK"), "Log(lh):", "Theta:");
  return v.empty() ? std::nan("") : v[0];
}

// First derivatives of the first round ("Row, Element :" lines).
std::vector<double> first_derivatives(const std::string& listing) {
  std::vector<double> v;
  const std::size_t a = listing.find("Vector of first derivatives");
  if (a == std::string::npos) return v;
  std::istringstream in(listing.substr(a));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const std::size_t p = line.find("Row, Element :");
    if (p == std::string::npos) {
      if (!v.empty()) break;
      continue;
    }
    std::istringstream f(line.substr(p + 14));
    int row;
    double x;
    f >> row >> x;
    v.push_back(x);
  }
  return v;
}

struct LevalRecord {
  int round;
  std::vector<double> theta;
  double llh;
};

std::vector<LevalRecord> leval(const ScratchDir& dir, int ncv) {
  std::ifstream in(dir / "LEVAL", std::ios::binary);
  std::vector<LevalRecord> out;
  std::int32_t len = 0;
  while (in.read(reinterpret_cast<char*>(&len), 4)) {
    std::vector<char> data(static_cast<std::size_t>(len));
    in.read(data.data(), len);
    in.read(reinterpret_cast<char*>(&len), 4);
    LevalRecord r;
    std::memcpy(&r.round, data.data(), 4);
    r.theta.resize(ncv);
    std::memcpy(r.theta.data(), data.data() + 4, 8 * ncv);
    std::memcpy(&r.llh, data.data() + 4 + 8 * ncv, 8);
    EXPECT_EQ(len, 4 + 8 * ncv + 40);
    out.push_back(r);
  }
  return out;
}

void expect_relative(const std::vector<double>& got, const std::vector<double>& want, double tol,
                     const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_LE(std::fabs(got[i] - want[i]), tol * std::fabs(want[i]))
        << what << " parameter " << i + 1 << ": " << got[i] << " vs " << want[i];
}

std::string analyse(int method, int print = 0) {
  return "$ANALYSE 1 " + std::to_string(method) + " 0 " + std::to_string(print) + "\n";
}

class ZavaiRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAVAI are not both built";
  }
};

// ---------------------------------------------------------------------------
// Balanced designs: closed-form ANOVA REML.

TEST_F(ZavaiRun, OneWayRandomModelGivesTheAnovaEstimates) {
  const int a = 12, n = 5;
  Rng rng(11);
  std::string data;
  std::vector<std::vector<double>> y(a);
  for (int i = 0; i < a; ++i) {
    const double u = 2.0 * rng.normal();
    for (int j = 0; j < n; ++j) {
      const Value v = value(20.0 + u + 1.5 * rng.normal());
      y[i].push_back(v.read);
      data += "1 " + std::to_string(i + 1) + " " + v.text + "\n";
    }
  }
  double grand = 0.0;
  std::vector<double> mean(a, 0.0);
  for (int i = 0; i < a; ++i) {
    for (double x : y[i]) mean[i] += x / n;
    grand += mean[i] / a;
  }
  double ssa = 0.0, sse = 0.0;
  for (int i = 0; i < a; ++i) {
    ssa += n * (mean[i] - grand) * (mean[i] - grand);
    for (double x : y[i]) sse += (x - mean[i]) * (x - mean[i]);
  }
  const double mse = sse / (a * (n - 1)), msa = ssa / (a - 1);
  const std::vector<double> want{(msa - mse) / n, mse};
  ASSERT_GT(want[0], 0.0);

  for (int method : {31, 41, 34, 1, 4, 11, 21}) {
    ScratchDir dir;
    dir.write("data.txt", data);
    const zav_test::RunResult r =
        run(dir, "$COMMENT\none-way\n" + analyse(method) +
                     "$DATA ASCII (2,1,-999) data.txt\n$VARIABLE\nmu group\ny\n"
                     "$MODEL\n1\n1 0 2 1 2\n1 1\n0\n0\n$PRIOR\n1 1 1 1.0\n2 1 1 1.0\n");
    ASSERT_EQ(r.exit_status, 0) << r.out;
    expect_relative(llik_theta(dir), want, 1e-6, "method " + std::to_string(method));
    EXPECT_NE(r.out.find("Converged on"), std::string::npos);
  }
}

TEST_F(ZavaiRun, TwoWayCrossedRandomModelGivesTheAnovaEstimates) {
  const int a = 8, b = 6;
  Rng rng(5);
  std::vector<double> ru(a), cu(b);
  for (double& x : ru) x = 3.0 * rng.normal();
  for (double& x : cu) x = 2.0 * rng.normal();
  std::string data;
  std::vector<std::vector<double>> y(a, std::vector<double>(b));
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < b; ++j) {
      const Value v = value(50.0 + ru[i] + cu[j] + rng.normal());
      y[i][j] = v.read;
      data += "1 " + std::to_string(i + 1) + " " + std::to_string(j + 1) + " " + v.text + "\n";
    }
  std::vector<double> rm(a, 0.0), cm(b, 0.0);
  double g = 0.0;
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < b; ++j) {
      rm[i] += y[i][j] / b;
      cm[j] += y[i][j] / a;
      g += y[i][j] / (a * b);
    }
  double ssr = 0.0, ssc = 0.0, sse = 0.0;
  for (int i = 0; i < a; ++i) ssr += b * (rm[i] - g) * (rm[i] - g);
  for (int j = 0; j < b; ++j) ssc += a * (cm[j] - g) * (cm[j] - g);
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < b; ++j) sse += std::pow(y[i][j] - rm[i] - cm[j] + g, 2);
  const double mse = sse / ((a - 1) * (b - 1));
  const std::vector<double> want{(ssr / (a - 1) - mse) / b, (ssc / (b - 1) - mse) / a, mse};
  ASSERT_GT(want[0], 0.0);
  ASSERT_GT(want[1], 0.0);

  ScratchDir dir;
  dir.write("data.txt", data);
  const zav_test::RunResult r = run(
      dir, "$COMMENT\ntwo-way\n" + analyse(31) +
               "$DATA ASCII (3,1,-999) data.txt\n$VARIABLE\nmu row col\ny\n"
               "$MODEL\n1\n1 0 3 1 2 3\n2 1 2\n0\n0\n$PRIOR\n1 1 1 1.0\n2 1 1 1.0\n3 1 1 1.0\n");
  ASSERT_EQ(r.exit_status, 0) << r.out;
  expect_relative(llik_theta(dir), want, 1e-6, "two-way");
}

// Weighted records (a sire model, herd fixed): the residual variance of a
// record is ve / w. Every update, EM with extrapolation included, reaches
// the maximum of the restricted likelihood of V = ZZ' vs + W^-1 ve.
TEST_F(ZavaiRun, WeightedSireModelGivesTheSameEstimatesWithEveryUpdate) {
  const int herds = 4, sires = 12, n = 180;
  Rng rng(41);
  std::vector<double> su(sires);
  for (double& x : su) x = 0.8 * rng.normal();
  std::string data;
  Likelihood lik;
  lik.X = Mat(n, herds);
  Mat Vs(n, n), Ve(n, n);
  std::vector<int> sire(n);
  for (int k = 0; k < n; ++k) {
    const int h = k % herds, s = (k * 7 + k / 5) % sires;
    const Value w = value(0.25 + 3.75 * rng.uniform());
    const Value y = value(10.0 + 0.5 * h + su[s] + std::sqrt(2.0 / w.read) * rng.normal());
    data += "1 " + std::to_string(h + 1) + " " + std::to_string(s + 1) + " " + y.text + " " +
            w.text + "\n";
    lik.X(k, h) = 1.0;
    lik.y.push_back(y.read);
    Ve(k, k) = 1.0 / w.read;
    sire[k] = s;
  }
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) Vs(a, b) = sire[a] == sire[b] ? 1.0 : 0.0;
  lik.Vp = {Vs, Ve};
  const std::vector<double> want = lik.minimise({1.0, 1.0});
  ASSERT_GT(want[0], 0.05);

  const std::string tight = "$ZAVAI\n10\n1e-10\n1e-9\n0\n0\n";
  for (int method : {31, 33, 43, 3, 32, 34}) {
    ScratchDir dir;
    dir.write("data.txt", data);
    const zav_test::RunResult r =
        run(dir, "$COMMENT\nweighted sire model\n" + analyse(method) +
                     "$DATA ASCII (3,2,-999) data.txt\n$VARIABLE\nmu herd sire\ny w\n"
                     "$MODEL\n1\n1 2 2 2 3\n1 1\n0\n0\n$PRIOR\n1 1 1 1.0\n2 1 1 1.0\n" +
                     tight);
    ASSERT_EQ(r.exit_status, 0) << method << "\n" << r.out;
    expect_relative(llik_theta(dir), want, 1e-5, "method " + std::to_string(method));
  }
}

// Two traits on every record with one weight: a random group effect and
// the residual with full 2 x 2 matrices. EM with extrapolation (its
// residual covariance included) reaches the AI estimates.
TEST_F(ZavaiRun, WeightedTwoTraitModelGivesTheAiEstimatesWithEm) {
  Rng rng(23);
  std::vector<std::pair<double, double>> g(20);
  for (auto& [a, b] : g) {
    a = 1.2 * rng.normal();
    b = 0.4 * a + 0.9 * rng.normal();
  }
  std::string data;
  for (int k = 0; k < 400; ++k) {
    const int s = k % 20;
    const Value w = value(0.5 + 2.5 * rng.uniform());
    const double e1 = rng.normal(), e2 = 0.6 * e1 + 0.8 * rng.normal();
    const Value y1 = value(5.0 + g[s].first + e1 / std::sqrt(w.read));
    const Value y2 = value(8.0 + g[s].second + e2 / std::sqrt(w.read));
    data += "1 " + std::to_string(s + 1) + " " + y1.text + " " + y2.text + " " + w.text + "\n";
  }
  std::vector<double> ai;
  for (int method : {31, 33, 43}) {
    ScratchDir dir;
    dir.write("data.txt", data);
    const zav_test::RunResult r =
        run(dir, "$COMMENT\nweighted two traits\n" + analyse(method) +
                     "$DATA ASCII (2,3,-999) data.txt\n$VARIABLE\nmu group\ny1 y2 w\n"
                     "$MODEL\n2\n1 3 2 1 2\n2 3 2 1 2\n1 1\n1 1\n0\n0\n0\n"
                     "$PRIOR\n1 1 1 1.0\n1 2 1 0.2\n1 2 2 1.0\n2 1 1 1.0\n2 2 1 0.2\n2 2 2 1.0\n"
                     "$ZAVAI\n10\n1e-10\n1e-9\n0\n0\n");
    ASSERT_EQ(r.exit_status, 0) << method << "\n" << r.out;
    if (method == 31) {
      ai = llik_theta(dir);
      ASSERT_EQ(ai.size(), 6u);
      ASSERT_GT(ai[4], 0.1);  // a residual covariance well away from 0
    } else {
      expect_relative(llik_theta(dir), ai, 1e-6, "method " + std::to_string(method));
    }
  }
}

// ---------------------------------------------------------------------------
// Animal models with a pedigree.

struct Population {
  std::vector<int> sire, dam;  // 1-based, 0 unknown
  std::string ped;
};

Population population(Rng& rng, int founders, int per_generation, int generations) {
  Population p;
  for (int i = 0; i < founders; ++i) {
    p.sire.push_back(0);
    p.dam.push_back(0);
  }
  int first = 1, last = founders;
  for (int g = 0; g < generations; ++g) {
    for (int i = 0; i < per_generation; ++i) {
      const int s = first + static_cast<int>(rng.uniform() * (last - first + 1));
      int d = first + static_cast<int>(rng.uniform() * (last - first + 1));
      if (d == s) d = d == last ? first : d + 1;
      p.sire.push_back(rng.uniform() < 0.1 ? 0 : s);
      p.dam.push_back(rng.uniform() < 0.1 ? 0 : d);
    }
    first = last + 1;
    last += per_generation;
  }
  for (std::size_t i = 0; i < p.sire.size(); ++i) {
    const int year = i < static_cast<std::size_t>(founders)
                         ? 1
                         : 2 + static_cast<int>((i - founders) / per_generation);
    p.ped += std::to_string(i + 1) + " " + std::to_string(p.sire[i]) + " " +
             std::to_string(p.dam[i]) + " " + std::to_string(year) + "\n";
  }
  return p;
}

// Breeding values with covariance G (traits) x A through the Cholesky factor of A.
std::vector<std::vector<double>> breeding_values(Rng& rng, const Mat& A, const Mat& G) {
  Mat L = A;
  reml_ref::cholesky(L);
  Mat LG = G;
  reml_ref::cholesky(LG);
  const int n = A.r, t = G.r;
  std::vector<std::vector<double>> z(n, std::vector<double>(t)), u(n, std::vector<double>(t, 0.0));
  for (auto& row : z)
    for (double& x : row) x = rng.normal();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j)
      for (int a = 0; a < t; ++a)
        for (int b = 0; b <= a; ++b) u[i][a] += L(i, j) * LG(a, b) * z[j][b];
  return u;
}

struct AnimalModel {
  std::string data, ped, directives;
  Likelihood lik;
  std::vector<double> start;
};

// One trait: herd fixed, animal random with the relationship matrix.
AnimalModel single_trait(std::uint64_t seed, int founders, int per_generation, int generations,
                         int herds, double va, double ve, double recorded = 0.85) {
  Rng rng(seed);
  AnimalModel m;
  const Population p = population(rng, founders, per_generation, generations);
  const Mat A = reml_ref::relationship(p.sire, p.dam);
  Mat G(1, 1);
  G(0, 0) = va;
  const auto u = breeding_values(rng, A, G);
  std::vector<int> animal, herd;
  std::vector<double> y;
  for (int i = 0; i < A.r; ++i) {
    if (rng.uniform() > recorded) continue;
    const int h = 1 + static_cast<int>(rng.uniform() * herds);
    const Value v = value(10.0 + 0.7 * h + u[i][0] + std::sqrt(ve) * rng.normal());
    animal.push_back(i);
    herd.push_back(h);
    y.push_back(v.read);
    m.data += std::to_string(i + 1) + " " + std::to_string(h) + " " + v.text + "\n";
  }
  const int n = static_cast<int>(y.size());
  m.lik.y = y;
  m.lik.X = Mat(n, herds);
  for (int k = 0; k < n; ++k) m.lik.X(k, herd[k] - 1) = 1.0;
  Mat Va(n, n), Ve(n, n);
  for (int a = 0; a < n; ++a) {
    Ve(a, a) = 1.0;
    for (int b = 0; b < n; ++b) Va(a, b) = A(animal[a], animal[b]);
  }
  m.lik.Vp = {Va, Ve};
  m.ped = p.ped;
  m.start = {1.0, 1.0};
  m.directives =
      "$DATA ASCII (2,1,-999) data.txt\n$VARIABLE\nanimal herd\ny\n$MODEL\n1\n1 0 2 2 1\n1 "
      "1\n0\n0\n"
      "$VAR_STR 1 PED 1 ASCII ped.txt\n$PRIOR\n1 1 1 1.0\n2 1 1 1.0\n";
  return m;
}

// Two traits on different records (no record has both): herd fixed per
// trait, animal random with a 2 x 2 matrix, the residual covariance absent.
AnimalModel two_traits(std::uint64_t seed) {
  Rng rng(seed);
  AnimalModel m;
  const Population p = population(rng, 30, 60, 3);
  const Mat A = reml_ref::relationship(p.sire, p.dam);
  Mat G(2, 2);
  G(0, 0) = 2.0;
  G(1, 0) = G(0, 1) = 1.2;
  G(1, 1) = 3.0;
  const auto u = breeding_values(rng, A, G);
  std::vector<int> animal, herd, trait;
  std::vector<double> y;
  for (int i = 0; i < A.r; ++i) {
    const int t = i % 2;
    const int h = 1 + static_cast<int>(rng.uniform() * 3);
    const Value v = value(10.0 + 5.0 * t + 0.5 * h + u[i][t] + (t == 0 ? 1.2 : 1.6) * rng.normal());
    animal.push_back(i);
    herd.push_back(h);
    trait.push_back(t);
    y.push_back(v.read);
    m.data += std::to_string(i + 1) + " " + std::to_string(h) + " " +
              (t == 0 ? v.text + " -999" : "-999 " + v.text) + "\n";
  }
  const int n = static_cast<int>(y.size());
  m.lik.y = y;
  m.lik.X = Mat(n, 6);
  for (int k = 0; k < n; ++k) m.lik.X(k, 3 * trait[k] + herd[k] - 1) = 1.0;
  std::vector<Mat> V(5, Mat(n, n));
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      const double r = A(animal[a], animal[b]);
      const int ta = trait[a], tb = trait[b];
      if (ta == 0 && tb == 0) V[0](a, b) = r;
      if (ta != tb) V[1](a, b) = r;
      if (ta == 1 && tb == 1) V[2](a, b) = r;
    }
  for (int a = 0; a < n; ++a) V[trait[a] == 0 ? 3 : 4](a, a) = 1.0;
  m.lik.Vp = V;
  m.ped = p.ped;
  m.start = {1.5, 0.5, 2.0, 1.0, 2.0};
  m.directives =
      "$DATA ASCII (2,2,-999) data.txt\n$VARIABLE\nanimal herd\ny1 y2\n$MODEL\n2\n1 0 2 2 1\n2 0 2 "
      "2 1\n1 1\n1 1\n"
      "0\n0\n1\n2 1\n$VAR_STR 1 PED 1 ASCII ped.txt\n$PRIOR\n1 1 1 1.5\n1 2 1 0.5\n1 2 2 2.0\n2 1 "
      "1 1.0\n"
      "2 2 2 2.0\n";
  return m;
}

zav_test::RunResult run_model(const ScratchDir& dir, const AnimalModel& m, int method,
                              int print = 0, const std::string& extra = "") {
  dir.write("data.txt", m.data);
  dir.write("ped.txt", m.ped);
  return run(dir, "$COMMENT\nanimal model\n" + analyse(method, print) + m.directives + extra);
}

class AnimalModelRun : public ZavaiRun {
 protected:
  static const AnimalModel& model() {
    static const AnimalModel m = single_trait(7, 25, 40, 3, 4, 2.0, 3.0);
    return m;
  }
  static const std::vector<double>& estimate() {
    static const std::vector<double> t = model().lik.minimise(model().start);
    return t;
  }
};

TEST_F(AnimalModelRun, AiEmAndBlendedMethodsReachTheMaximumOfTheLikelihood) {
  for (int method : {31, 34, 41, 44, 32, 33, 42, 1, 4, 2, 3, 11, 14, 22, 23}) {
    ScratchDir dir;
    const zav_test::RunResult r = run_model(dir, model(), method);
    ASSERT_EQ(r.exit_status, 0) << method << "\n" << r.out;
    const bool em = method % 10 == 2 || method % 10 == 3;
    expect_relative(llik_theta(dir), estimate(), em ? 2e-3 : 1e-5,
                    "method " + std::to_string(method));
  }
}

TEST_F(AnimalModelRun, EmRoundsIncreaseTheLikelihood) {
  for (int method : {32, 33}) {
    ScratchDir dir;
    ASSERT_EQ(run_model(dir, model(), method).exit_status, 0);
    const std::vector<LevalRecord> rec = leval(dir, 2);
    ASSERT_GT(rec.size(), 3u);
    for (std::size_t k = 1; k < rec.size(); ++k) {
      EXPECT_EQ(rec[k].round, static_cast<int>(k + 1));
      EXPECT_LE(rec[k].llh, rec[k - 1].llh + 1e-9) << "method " << method << " round " << k + 1;
    }
  }
}

TEST_F(AnimalModelRun, FirstDerivativesEqualACentralDifferenceOfTheLikelihood) {
  ScratchDir dir;
  const zav_test::RunResult r = run_model(dir, model(), 31, 1);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  const std::vector<double> got = first_derivatives(r.out);
  const std::vector<double> want = model().lik.gradient(model().start);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-6 * (1.0 + std::fabs(want[i])));
}

TEST_F(AnimalModelRun, StandardErrorsAgreeWithTheInverseOfANumericalHessian) {
  ScratchDir dir;
  ASSERT_EQ(run_model(dir, model(), 31).exit_status, 0);
  const Mat Hinv = Likelihood::inverse(model().lik.hessian(estimate()));
  const std::vector<double> asd = llik_asd(dir);
  ASSERT_EQ(asd.size(), 2u);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(asd[i], std::sqrt(2.0 * Hinv(i, i)), 0.1 * asd[i]) << i;
}

TEST_F(ZavaiRun, TwoTraitModelWithAMissingResidualCovariance) {
  const AnimalModel m = two_traits(3);
  const std::vector<double> want = m.lik.minimise(m.start);
  for (int method : {31, 34, 41, 32, 33}) {
    ScratchDir dir;
    const zav_test::RunResult r = run_model(dir, m, method, method == 31 ? 1 : 0);
    ASSERT_EQ(r.exit_status, 0) << method << "\n" << r.out;
    const bool em = method % 10 == 2 || method % 10 == 3;
    expect_relative(llik_theta(dir), want, em ? 5e-3 : 1e-5, "method " + std::to_string(method));
    if (em) {  // the criterion -2 log L never rises from round to round
      const std::vector<LevalRecord> rec = leval(dir, 5);
      ASSERT_GT(rec.size(), 3u) << method;
      for (std::size_t k = 1; k < rec.size(); ++k)
        EXPECT_LE(rec[k].llh, rec[k - 1].llh + 1e-9) << "method " << method << " round " << k + 1;
    }
    if (method != 31) continue;
    const std::vector<double> g = first_derivatives(r.out), gw = m.lik.gradient(m.start);
    ASSERT_EQ(g.size(), gw.size());
    for (std::size_t i = 0; i < g.size(); ++i)
      EXPECT_NEAR(g[i], gw[i], 1e-6 * (1.0 + std::fabs(gw[i]))) << i;
    const Mat Hinv = Likelihood::inverse(m.lik.hessian(want));
    const std::vector<double> asd = llik_asd(dir);
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(asd[i], std::sqrt(2.0 * Hinv(i, i)), 0.15 * asd[i]) << i;
  }
}

TEST_F(ZavaiRun, SimulatedAnimalModelOfAThousandAnimals) {
  const AnimalModel m = single_trait(2024, 100, 300, 3, 8, 1.5, 2.5, 0.8);
  const std::vector<double> want = m.lik.minimise(m.start);
  ScratchDir dir;
  const zav_test::RunResult r = run_model(dir, m, 31);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  expect_relative(llik_theta(dir), want, 1e-5, "1000 animals");
}

// The sparse methods on the models above give the dense path's criterion
// and estimates: SPFAC with both inverses (item 5 of the optional input 1:
// the memory-saving one), SNLDL with AMD and with METIS, for every update.
TEST_F(ZavaiRun, SparseMethodsGiveTheDensePathsLikelihoodAndEstimates) {
  struct Pair {
    int dense;
    std::vector<int> sparse;
  };
  const std::vector<Pair> all = {{31, {1, 11, 21}}, {32, {2, 22}}, {33, {3, 13}}, {34, {4, 24}}};
  struct Model {
    const char* name;
    AnimalModel m;
    std::vector<Pair> pairs;
  };
  // The EM methods take hundreds of rounds on the largest model: AI only there.
  const std::vector<Model> models = {
      {"one trait", single_trait(7, 25, 40, 3, 4, 2.0, 3.0), all},
      {"two traits", two_traits(3), all},
      {"1000 animals", single_trait(2024, 100, 300, 3, 8, 1.5, 2.5, 0.8), {{31, {1, 21}}}},
      // The herd row of the inverse holds 1300 elements: the derivative
      // set-up reads it spread over a dense vector.
      {"one herd", single_trait(11, 100, 400, 3, 1, 1.5, 2.5, 1.0), {{31, {1, 21}}}},
  };
  const std::string memory_saving = "$ZAVAI\n10\n1e-7\n1e-6\n0\n1\n";
  for (const Model& model : models)
    for (const Pair& pair : model.pairs) {
      ScratchDir ref;
      ASSERT_EQ(run_model(ref, model.m, pair.dense).exit_status, 0) << model.name;
      const std::vector<double> theta = llik_theta(ref);
      const double llh = llik_criterion(ref);
      std::vector<std::pair<int, std::string>> runs;
      for (int method : pair.sparse) runs.push_back({method, ""});
      runs.push_back({pair.sparse.front(), memory_saving});
      for (const auto& [method, extra] : runs) {
        const std::string what = std::string(model.name) + ", method " + std::to_string(method) +
                                 (extra.empty() ? "" : " memory-saving inverse");
        ScratchDir dir;
        const zav_test::RunResult r = run_model(dir, model.m, method, 0, extra);
        ASSERT_EQ(r.exit_status, 0) << what << "\n" << r.out;
        expect_relative(llik_theta(dir), theta, 1e-8, what);
        EXPECT_LE(std::fabs(llik_criterion(dir) - llh), 1e-8 * std::fabs(llh)) << what;
        EXPECT_EQ(dir.exists("SPFACIW"), !extra.empty()) << what;
      }
    }
}

// Families without records (unrelated trios of the pedigree only) leave
// the likelihood as it is; each is a root of the factor of its own, which
// SNLDL stores in proportion to its three columns: the state ZAVAI saves
// every round (its size in the listing) grows by a few hundred bytes a trio
// (a root in full 256 x 256 panels took 512 KB).
TEST_F(ZavaiRun, FamiliesWithoutRecordsKeepTheEstimatesAndTheStateSmall) {
  const AnimalModel m = single_trait(7, 25, 40, 3, 4, 2.0, 3.0);
  const int trios = 30;
  AnimalModel with = m;
  const int animals = static_cast<int>(zav_test::lines_of(m.ped).size());
  for (int f = 0; f < trios; ++f) {
    const int sire = animals + 3 * f + 1;
    with.ped += std::to_string(sire) + " 0 0 1\n" + std::to_string(sire + 1) + " 0 0 1\n" +
                std::to_string(sire + 2) + " " + std::to_string(sire) + " " +
                std::to_string(sire + 1) + " 2\n";
  }
  ScratchDir ref;
  ASSERT_EQ(run_model(ref, m, 1).exit_status, 0);
  const std::vector<double> theta = llik_theta(ref);
  for (int method : {1, 11, 21}) {
    SCOPED_TRACE(method);
    ScratchDir dir, alone;
    const zav_test::RunResult r = run_model(dir, with, method);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    expect_relative(llik_theta(dir), theta, 1e-8, "with the trios");
    if (method == 1) continue;
    const zav_test::RunResult a = run_model(alone, m, method);
    ASSERT_EQ(a.exit_status, 0) << a.out;
    const auto state = [](const std::string& listing) {
      const std::string label = "Bytes of the SNLDL state on the scratch file .";
      const std::size_t at = listing.find(label);
      EXPECT_NE(at, std::string::npos) << listing;
      return at == std::string::npos ? 0L : std::stol(listing.substr(at + label.size(), 30));
    };
    const long size = state(r.out);
    EXPECT_GT(size, 0);
    EXPECT_LE(size, state(a.out) + 200L * trios) << size;
  }
}

// ---------------------------------------------------------------------------
// Heterogeneous residual groups, the prediction error variances, the
// structure log-determinant warning and the phantom-group note.

// mu fixed, 8 groups random, the records in two residual groups coded 5 and
// 9 (residual standard deviations 1 and 2): every solver reaches the
// maximum of the restricted likelihood of V = ZZ' su + D5 se5 + D9 se9, and
// Latest_parm shows the matrix of each residual group under its code.
TEST_F(ZavaiRun, HeterogeneousResidualGroupsGiveTheReferenceEstimates) {
  const int groups = 8, n = 96;
  Rng rng(29);
  std::vector<double> u(groups);
  for (double& x : u) x = 1.4 * rng.normal();
  std::string data;
  Likelihood lik;
  lik.X = Mat(n, 1);
  Mat Vu(n, n), V5(n, n), V9(n, n);
  std::vector<int> grp(n);
  for (int k = 0; k < n; ++k) {
    const int g = k % groups;
    const bool nine = (k / groups) % 3 == 0;
    const Value y = value(10.0 + u[g] + (nine ? 2.0 : 1.0) * rng.normal());
    data += "1 " + std::to_string(g + 1) + (nine ? " 9 " : " 5 ") + y.text + "\n";
    lik.X(k, 0) = 1.0;
    lik.y.push_back(y.read);
    (nine ? V9 : V5)(k, k) = 1.0;
    grp[k] = g;
  }
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) Vu(a, b) = grp[a] == grp[b] ? 1.0 : 0.0;
  lik.Vp = {Vu, V5, V9};
  const std::vector<double> want = lik.minimise({1.0, 1.0, 1.0});
  ASSERT_GT(want[2], 2.0 * want[1]);

  auto block = [](const std::string& heading, double v) {
    char row[64];
    std::snprintf(row, sizeof row, "     1  %15.7f\n", v);
    return heading + "\n  \n               1\n" + row + "  \n";
  };
  for (int method : {31, 1, 11}) {
    ScratchDir dir;
    dir.write("data.txt", data);
    const zav_test::RunResult r =
        run(dir, "$COMMENT\nresidual groups\n" + analyse(method) +
                     "$DATA ASCII (3,1,-999) data.txt\n$VARIABLE\nmu group rg\ny\n"
                     "$MODEL\n1\n1 0 2 1 2\n1 1\n0\n0\n$VAR_STR 2 GROUP 3\n"
                     "$PRIOR\n1 1 1 1.0\n2 1 1 1.0 5\n2 1 1 1.0 9\n");
    ASSERT_EQ(r.exit_status, 0) << method << "\n" << r.out;
    const std::vector<double> theta = llik_theta(dir);
    expect_relative(theta, want, 1e-5, "method " + std::to_string(method));
    ASSERT_EQ(theta.size(), 3u);
    const std::string latest = dir.read("Latest_parm");
    EXPECT_NE(
        latest.find(block("   Covariance matrix for random effect no:            1", theta[0])),
        std::string::npos)
        << latest;
    for (int g : {0, 1}) {
      const std::string heading =
          std::string("  Heterogeneous Residual co-variance matrix - group ") +
          (g == 0 ? "           5" : "           9");
      EXPECT_NE(latest.find(block(heading, theta[1 + g])), std::string::npos) << latest;
    }
  }
}

// The prediction error variances of a one-way model with unequal groups,
// from every solver: SOL_PEV1 (full precision) and the SE and SEP column of
// SOL (six digits) against the inverse of the mixed-model equations at the
// parameters of the last evaluation, formed and inverted here. Those are
// the parameters of the LEVAL record before the last (each record holds
// the parameters its round's update gave).
TEST_F(ZavaiRun, PredictionErrorVariancesAreTheDiagonalOfTheInverse) {
  const int sizes[] = {2, 7, 4, 1, 9, 3};
  const int groups = 6;
  Rng rng(31);
  std::string data;
  std::vector<int> grp;
  std::vector<double> y;
  for (int g = 0; g < groups; ++g) {
    const double u = 1.5 * rng.normal();
    for (int k = 0; k < sizes[g]; ++k) {
      const Value v = value(30.0 + u + rng.normal());
      data += "1 " + std::to_string(g + 1) + " " + v.text + "\n";
      grp.push_back(g);
      y.push_back(v.read);
    }
  }
  for (int method : {31, 1, 11}) {
    SCOPED_TRACE(method);
    ScratchDir dir;
    dir.write("data.txt", data);
    const zav_test::RunResult r =
        run(dir, "$COMMENT\none-way\n" + analyse(method, 1) +
                     "$DATA ASCII (2,1,-999) data.txt\n$VARIABLE\nmu group\ny\n"
                     "$MODEL\n1\n1 0 2 1 2\n1 1\n0\n0\n$SOL_PEV 1\n$PRIOR\n1 1 1 1.0\n2 1 1 1.0\n");
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::vector<LevalRecord> ev = leval(dir, 2);
    ASSERT_GE(ev.size(), 2u);
    const double su = ev[ev.size() - 2].theta[0], se = ev[ev.size() - 2].theta[1];
    // Equations: mu, then the groups.
    zav::test::Dense c(groups + 1);
    std::vector<double> rhs(groups + 1, 0.0);
    for (std::size_t k = 0; k < y.size(); ++k) {
      const int e = 1 + grp[k];
      c(0, 0) += 1.0 / se;
      c(0, e) += 1.0 / se;
      c(e, 0) += 1.0 / se;
      c(e, e) += 1.0 / se;
      rhs[0] += y[k] / se;
      rhs[e] += y[k] / se;
    }
    for (int g = 1; g <= groups; ++g) c(g, g) += 1.0 / su;
    const zav::test::Dense inv = zav::test::dense_inverse(c);

    std::istringstream pev(dir.read("SOL_PEV1"));
    for (int g = 1; g <= groups; ++g) {
      int code = 0;
      double sol = 0.0, v = 0.0;
      ASSERT_TRUE(pev >> code >> sol >> v);
      EXPECT_EQ(code, g);
      double want_sol = 0.0;
      for (int j = 0; j <= groups; ++j) want_sol += inv(g, j) * rhs[j];
      EXPECT_NEAR(sol, want_sol, 1e-9 * (1.0 + std::fabs(want_sol))) << g;
      EXPECT_NEAR(v, inv(g, g), 1e-9 * inv(g, g)) << g;
    }
    // SOL: seven integers (class, trait, effect, ..., level or equation
    // last), the value and its SE.
    int seen = 0;
    for (const std::string& line : zav_test::lines_of(dir.read("SOL"))) {
      std::istringstream in(line);
      int cls, trait, effect, fourth, code, records, level;
      double value = 0.0, sd = 0.0;
      if (!(in >> cls >> trait >> effect >> fourth >> code >> records >> level >> value >> sd))
        continue;
      if (cls != 2 && cls != 3) continue;
      const int e = cls == 2 ? 0 : level;
      EXPECT_NEAR(sd, std::sqrt(inv(e, e)), 5e-6 * std::sqrt(inv(e, e))) << line;
      ++seen;
    }
    EXPECT_EQ(seen, groups + 1);
  }
}

// A COR structure (here the identity among the groups) without its
// log-determinant on the file: the criterion cannot compare nested models,
// which the listing says in a warning. A leading
// record 0 0 with the log-determinant takes the warning away; the
// estimates are the same.
TEST_F(ZavaiRun, StructureWithoutLogDeterminantGivesTheWarning) {
  std::string data, cor;
  Rng rng(37);
  for (int g = 1; g <= 6; ++g) {
    const double u = rng.normal();
    for (int k = 0; k < 4; ++k)
      data += "1 " + std::to_string(g) + " " + value(5.0 + u + rng.normal()).text + "\n";
    cor += std::to_string(g) + " " + std::to_string(g) + " 1.0\n";
  }
  std::vector<double> theta[2];
  for (int with_ldet : {0, 1}) {
    SCOPED_TRACE(with_ldet);
    ScratchDir dir;
    dir.write("data.txt", data);
    dir.write("cor.txt", (with_ldet ? "0 0 0.0\n" : "") + cor);
    const zav_test::RunResult r =
        run(dir, "$COMMENT\nCOR structure\n" + analyse(1) +
                     "$DATA ASCII (2,1,-999) data.txt\n$VARIABLE\nmu group\ny\n"
                     "$MODEL\n1\n1 0 2 1 2\n1 1\n0\n0\n$VAR_STR 1 COR ASCII cor.txt\n"
                     "$PRIOR\n1 1 1 1.0\n2 1 1 1.0\n");
    ASSERT_EQ(r.exit_status, 0) << r.out;
    theta[with_ldet] = llik_theta(dir);
    const bool warned = !with_ldet;
    for (const char* line : {"log(Det) for VAR_STR matrix for random factor",
                             "is not specified in the user supplied file",
                             "The criterion given as -2LogL + constant can not",
                             "be used to make inference between nested models"})
      EXPECT_EQ(r.out.find(line) != std::string::npos, warned) << line;
  }
  expect_relative(theta[1], theta[0], 1e-10, "with and without the log-determinant");
}

// Fixed phantom parent groups (pedigree method 6) make the prediction error
// variances depend on the restrictions: the listing says so after the
// solutions, and not for random groups (option R), another method, or a
// run that prints no solutions.
TEST_F(ZavaiRun, FixedPhantomGroupsGiveTheNoteAfterTheSolutions) {
  // Base animals 1-6 in groups -1 and -2, their progeny 7-18.
  std::string ped, data;
  Rng rng(43);
  for (int a = 1; a <= 6; ++a)
    ped += std::to_string(a) + (a <= 3 ? " -1 -1" : " -2 -2") + " 1990\n";
  for (int a = 7; a <= 18; ++a)
    ped += std::to_string(a) + " " + std::to_string(1 + a % 3) + " " + std::to_string(4 + a % 3) +
           " 1995\n";
  // Two records an animal, so that the residual variance is estimable (with
  // one, REML drives it towards 0 on this small pedigree).
  for (int rep = 0; rep < 2; ++rep)
    for (int a = 1; a <= 18; ++a)
      data += std::to_string(a) + " " + std::to_string(1 + a % 2) + " " +
              value(8.0 + rng.normal()).text + "\n";
  const char* note = "This is a model with fixed Phantom Parent Groups (PHGs)";
  struct Case {
    const char* structure;
    int print;
    bool noted;
  } cases[] = {{"PED 6 ASCII", 1, true},
               {"PED 6 R 0.5 ASCII", 1, false},
               {"PED 2 ASCII", 1, false},
               {"PED 6 ASCII", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.structure) + " print " + std::to_string(c.print));
    ScratchDir dir;
    dir.write("data.txt", data);
    dir.write("ped.txt", ped);
    const zav_test::RunResult r =
        run(dir, "$COMMENT\nphantom groups\n" + analyse(1, c.print) +
                     "$DATA ASCII (2,1,-999) data.txt\n$VARIABLE\nanimal herd\ny\n"
                     "$MODEL\n1\n1 0 2 2 1\n1 1\n0\n0\n$VAR_STR 1 " +
                     c.structure + " ped.txt\n$PRIOR\n1 1 1 1.0\n2 1 1 1.0\n");
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::size_t at = r.out.find(note);
    EXPECT_EQ(at != std::string::npos, c.noted);
    if (at == std::string::npos) continue;
    for (const char* line :
         {"         In such models, there are extra dependencies and SEPs depends on the imposed\n",
          "         restrictions and can therefore not be used to compute reliabilities\n"})
      EXPECT_NE(r.out.find(line, at), std::string::npos) << line;
    EXPECT_GT(at, r.out.find("E_BLUP"));
  }
}

// Fortran's G15.7 of a value with 0.1 <= |x| < 1e7: the F form with seven
// significant digits and four blanks.
std::string g15_7(double x) {
  char e[32], out[32];
  std::snprintf(e, sizeof e, "%.6e", x);
  const int digits = std::atoi(std::strchr(e, 'e') + 1) + 1;
  if (digits == 7)
    std::snprintf(out, sizeof out, "%10.0f.    ", x);
  else
    std::snprintf(out, sizeof out, "%11.*f    ", 7 - digits, x);
  return out;
}

// Two traits, the second of them in thousands: the residual group coded 7
// has no record with the second trait, so its covariance and the variance
// of the second trait are held at 0 with a warning, noted in the table and
// given no standard error. Latest_parm shows every matrix with an element
// above 1e6 in the G form, the others in the F form, and the correlations.
TEST_F(ZavaiRun, ResidualGroupWithoutATraitAndTheMatrixReport) {
  Rng rng(53);
  std::string data;
  for (int g = 1; g <= 10; ++g) {
    const double u1 = 1.2 * rng.normal(), u2 = 500.0 * u1 + 1000.0 * rng.normal();
    for (int k = 0; k < 8; ++k) {
      const bool seven = k % 4 == 0;
      const double e1 = 1.5 * rng.normal(), e2 = 1500.0 * (0.4 * e1 / 1.5 + rng.normal());
      data += "1 " + std::to_string(g) + (seven ? " 7 " : " 3 ") + value(10.0 + u1 + e1).text +
              (seven ? " -999" : " " + value(5000.0 + u2 + e2).text) + "\n";
    }
  }
  ScratchDir dir;
  dir.write("data.txt", data);
  const zav_test::RunResult r =
      run(dir, "$COMMENT\ntwo traits, residual groups\n" + analyse(1) +
                   "$DATA ASCII (3,2,-999) data.txt\n$VARIABLE\nmu group rg\ny1 y2\n"
                   "$MODEL\n2\n1 0 2 1 2\n2 0 2 1 2\n1 1\n1 1\n0\n0\n0\n$VAR_STR 2 GROUP 3\n"
                   "$PRIOR\n1 1 1 1.0\n1 2 1 100.0\n1 2 2 1000000.0\n2 1 1 2.0 3\n2 2 1 500.0 3\n"
                   "2 2 2 2000000.0 3\n2 1 1 2.0 7\n2 2 1 500.0 7\n2 2 2 2000000.0 7\n");
  ASSERT_EQ(r.exit_status, 0) << r.out;
  const std::size_t warned = r.out.find("No information for residual co-variance component");
  ASSERT_NE(warned, std::string::npos);
  std::size_t at = warned;
  for (const char* line : {"hergr_code:    7", "Co-variance between traits:    1   2",
                           "hergr_code:    7", "Variance for trait number:    2"}) {
    at = r.out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line;
  }
  std::size_t notes = 0;
  for (std::size_t p = r.out.find("No information in data for this (Co)-variance component");
       p != std::string::npos;
       p = r.out.find("No information in data for this (Co)-variance component", p + 1))
    ++notes;
  EXPECT_EQ(notes, 2u);
  // Random (1,1), (2,1), (2,2); group 3 the same; group 7 (1,1) and the two
  // held at 0 without a standard error.
  const std::vector<double> theta = llik_theta(dir), asd = llik_asd(dir);
  ASSERT_EQ(theta.size(), 9u);
  ASSERT_EQ(asd.size(), 9u);
  for (int p : {7, 8}) {
    EXPECT_EQ(theta[p], 0.0);
    EXPECT_EQ(asd[p], 0.0);
  }
  EXPECT_GT(asd[6], 0.0);
  ASSERT_GT(theta[2], 1e6);  // the G form for the random and group 3 matrices
  ASSERT_GT(theta[5], 1e6);

  auto row = [](int i, const std::vector<std::string>& values) {
    char head[16];
    std::snprintf(head, sizeof head, " %5d  ", i);
    std::string s = head;
    for (const std::string& v : values) s += v;
    return s + "\n";
  };
  auto f = [](const char* form, double v) {
    char out[32];
    std::snprintf(out, sizeof out, form, v);
    return std::string(out);
  };
  auto correlations = [&](const std::string& heading, double c11, double c21, double c22) {
    char two[64];
    std::snprintf(two, sizeof two, "     2%15.4f%15.4f\n", c21 / std::sqrt(c22 * c11), 1.0);
    return heading + "\n  \n               1              2\n     1         1.0000\n" + two +
           "  \n";
  };
  const std::string header = "\n  \n               1              2\n";
  const std::string want[] = {
      "   Covariance matrix for random effect no:            1" + header +
          row(1, {g15_7(theta[0])}) + row(2, {g15_7(theta[1]), g15_7(theta[2])}) + "  \n",
      correlations("   Correlation matrix for random effect no:            1", theta[0], theta[1],
                   theta[2]),
      "  Heterogeneous Residual co-variance matrix - group            3" + header +
          row(1, {g15_7(theta[3])}) + row(2, {g15_7(theta[4]), g15_7(theta[5])}) + "  \n",
      correlations("  Heterogen residual correlation matrix, group:            3", theta[3],
                   theta[4], theta[5]),
      "  Heterogeneous Residual co-variance matrix - group            7" + header +
          row(1, {f("%15.7f", theta[6])}) + row(2, {f("%15.7f", 0.0), f("%15.7f", 0.0)}) + "  \n",
  };
  const std::string latest = dir.read("Latest_parm");
  for (const std::string& w : want) EXPECT_NE(latest.find(w), std::string::npos) << w << latest;
}
}  // namespace
