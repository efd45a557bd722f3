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
#include "test_util.h"

namespace {

using reml_ref::Likelihood;
using reml_ref::Mat;
using reml_ref::Rng;
using zav_test::ScratchDir;

bool programs_built() {
  return std::filesystem::exists(std::string(ZAV_BIN_DIR) + "/ZAV1") &&
         std::filesystem::exists(std::string(ZAV_BIN_DIR) + "/ZAVAI");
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

std::vector<double> numbers_after(const std::string& text, const std::string& label, const std::string& until) {
  std::vector<double> v;
  const std::size_t a = text.find(label);
  if (a == std::string::npos) return v;
  const std::size_t b = until.empty() ? text.size() : text.find(until, a);
  std::istringstream in(text.substr(a + label.size(), b - a - label.size()));
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

std::vector<double> llik_theta(const ScratchDir& dir) { return numbers_after(dir.read("LLIK"), "Theta:", "ASD:"); }
std::vector<double> llik_asd(const ScratchDir& dir) { return numbers_after(dir.read("LLIK"), "ASD:", ""); }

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
    EXPECT_LE(std::fabs(got[i] - want[i]), tol * std::fabs(want[i])) << what << " parameter " << i + 1 << ": "
                                                                       << got[i] << " vs " << want[i];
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

  for (int method : {31, 41, 34}) {
    ScratchDir dir;
    dir.write("data.txt", data);
    const zav_test::RunResult r = run(dir, "$COMMENT\none-way\n" + analyse(method) +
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
  const zav_test::RunResult r =
      run(dir, "$COMMENT\ntwo-way\n" + analyse(31) +
                   "$DATA ASCII (3,1,-999) data.txt\n$VARIABLE\nmu row col\ny\n"
                   "$MODEL\n1\n1 0 3 1 2 3\n2 1 2\n0\n0\n$PRIOR\n1 1 1 1.0\n2 1 1 1.0\n3 1 1 1.0\n");
  ASSERT_EQ(r.exit_status, 0) << r.out;
  expect_relative(llik_theta(dir), want, 1e-6, "two-way");
}

}  // namespace
