// A variance estimate that falls to the boundary is locked at 1e-10 of the
// sum of its trait's variances, in any units: the sire model of
// tests/data/zav4 (its sire variance goes to 0 under ZAVAI's method 1) with
// y times c and its priors times c^2. The value the listing names is the one
// PAROUT and LLIK hold (times c^2 the value at c = 1), and that PAROUT,
// read back as the priors by ZAV1, starts the next run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using zav_test::ScratchDir;

std::string number(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Locked {
  double listed = NAN;         // the listing's "set to" value
  std::vector<double> parout;  // PAROUT's values
  std::vector<double> theta;   // LLIK's Theta
};

// The sire model in dir at c, run by ZAV1 and ZAVAI method 1; then PAROUT as
// the priors of a second run of both.
Locked run(const ScratchDir& dir, double c) {
  const std::string f = zav_test::data_file("zav4/sire/");
  std::string data;
  for (const std::string& line : zav_test::lines_of(file_text(f + "data.txt"))) {
    std::istringstream in(line);
    std::string herd, sex, sire, y;
    in >> herd >> sex >> sire >> y;
    data += herd + " " + sex + " " + sire + " " + number(std::stod(y) * c) + "\n";
  }
  dir.write("data.txt", data);
  std::string d = file_text(f + "model.dir");
  d.replace(d.find("$ANALYSE 11 21"), 14, "$ANALYSE 1 1");
  const std::size_t at = d.find("$PRIOR");
  const std::string head = d.substr(0, at);
  dir.write("model.dir", head + "$PRIOR\n1 1 1 " + number(0.25 * c * c) + "\n2 1 1 " +
                             number(3.0 * c * c) + "\n");
  Locked r;
  EXPECT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0);
  const zav_test::RunResult z = zav_test::run_program("ZAVAI", dir);
  EXPECT_EQ(z.exit_status, 0) << z.out;
  std::smatch m;
  if (std::regex_search(z.out, m, std::regex("variance  1 in matrix  1 set to +([-+.0-9E]+)")))
    r.listed = std::stod(m[1]);
  for (const std::string& l : zav_test::lines_of(dir.read("PAROUT"))) {
    std::istringstream in(l);
    int k = 0, i = 0, j = 0;
    double v = 0;
    if (in >> k >> i >> j >> v) r.parout.push_back(v);
  }
  const std::string llik = dir.read("LLIK");
  const std::size_t t = llik.find("Theta:"), s = llik.find("ASD:");
  std::istringstream in(llik.substr(t + 6, s - t - 6));
  for (double x; in >> x;) r.theta.push_back(x);
  dir.write("again.dir", head + "$PRIOR PAROUT\n");
  const zav_test::RunResult z1 = zav_test::run_program("ZAV1", dir, "again.dir");
  EXPECT_EQ(z1.exit_status, 0) << "PAROUT refused as the priors\n" << z1.out;
  if (z1.exit_status == 0) {
    dir.write("STOP", "");  // one round
    EXPECT_EQ(zav_test::run_program("ZAVAI", dir).exit_status, 0);
  }
  return r;
}

TEST(VarianceLock, HoldsInEveryFileAndStartsTheNextRunInAnyUnits) {
  if (!zav_test::programs_built({"ZAV1", "ZAVAI"})) GTEST_SKIP() << "ZAV1 and ZAVAI not built";
  ScratchDir first;
  const Locked one = run(first, 1.0);
  ASSERT_EQ(one.parout.size(), 2u);
  ASSERT_EQ(one.theta.size(), 2u);
  // 1e-10 of the sire and residual variances' sum.
  EXPECT_NEAR(one.listed, 1e-10 * (one.theta[0] + one.theta[1]), 1e-9 * one.listed);
  for (const double c : {1.0, 1e-4, 1e4}) {
    SCOPED_TRACE("c = " + number(c));
    ScratchDir dir;
    const Locked at = c == 1.0 ? one : run(dir, c);
    ASSERT_EQ(at.parout.size(), 2u);
    ASSERT_EQ(at.theta.size(), 2u);
    // PAROUT prints eight digits; LLIK all of them.
    EXPECT_NEAR(at.parout[0], at.listed, 1e-7 * at.listed);
    EXPECT_NEAR(at.theta[0], at.listed, 1e-9 * at.listed);
    EXPECT_NEAR(at.theta[0] / (c * c), one.theta[0], 1e-5 * one.theta[0]);
    EXPECT_NEAR(at.theta[1] / (c * c), one.theta[1], 1e-5 * one.theta[1]);
  }
}

}  // namespace
