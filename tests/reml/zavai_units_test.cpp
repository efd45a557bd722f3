// The examples recorded in other units: each trait t times its own c_t (c
// for the first trait, sqrt(c) for the second) and the priors times
// c_i c_j. A change of units changes nothing but the units of the results:
// under every ZAVAI method the exit status, the rank of the MME, the
// listing's notes on dependent or singular information matrices and the
// number of rounds (within one) stay those at c = 1, the (co)variances are
// those at c = 1 times c_i c_j, and -2logL moves only by
//   sum over traits t of (n_t - rank X_t) ln c_t^2,
// n_t the records of trait t and X_t its fixed equations (log|R| gains
// n_t ln c_t^2, log|G| and log|C| the random equations' share with opposite
// signs, and log|C| loses that of the independent fixed equations; y'Py
// stays); QORN's posterior means and SDs are those at c = 1 times c_i c_j. One test
// case per example and method, each running every c.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using zav_test::read_file;
using zav_test::ScratchDir;

constexpr double kUnits[] = {1e-5, 1e-4, 1e-3, 1.0, 1e3, 1e6, 1e7, 1e9};

struct Example {
  const char* name;
  const char* folder;
  int traits;  // the first `traits` real columns of the data are the traits
  const char* model;
  // Lower triangles, G then R: the example's priors, and priors near the
  // optimum for Kelden EM (which would take hundreds of rounds more; from
  // them Tervik EM's first steps are rounding).
  std::vector<double> prior, near;
  // Per parameter the positions of its two variances (0-based).
  std::vector<std::pair<int, int>> variances;
  // Per parameter its traits (1-based): its units are those of c_i c_j.
  std::vector<std::pair<int, int>> traits_of;
  int regressions;         // every trait's: beside the herd its fixed equations
  const char* extra = "";  // further directives
};

const char* const kTwoTraitModel =
    "$VARIABLE\nanimal herd\nweight height\n$MODEL\n2\n1 0 2 2 1\n2 0 2 2 1\n1 1\n1 1\n0\n0\n0\n";
const std::vector<double> kTwoTraitPrior{8.0, 2.0, 5.0, 25.0, 5.0, 18.0};

const Example kExamples[] = {
    {"animal_model",
     "animal_model",
     1,
     "$VARIABLE\nanimal herd\nweight age\n$MODEL\n1\n1 0 2 2 1\n1 1\n1 2\n0\n",
     {12.0, 28.0},
     {10.104, 24.81},
     {{0, 0}, {1, 1}},
     {{1, 1}, {1, 1}},
     1},
    {"two_traits",
     "two_traits",
     2,
     kTwoTraitModel,
     kTwoTraitPrior,
     {11.622, 2.6264, 3.4191, 30.045, 8.4965, 20.897},
     {{0, 0}, {0, 2}, {2, 2}, {3, 3}, {3, 5}, {5, 5}},
     {{1, 1}, {2, 1}, {2, 2}, {1, 1}, {2, 1}, {2, 2}},
     0},
    // The residual covariance kept at its prior value (times c_1 c_2).
    {"two_traits_kept_covariance",
     "two_traits",
     2,
     kTwoTraitModel,
     kTwoTraitPrior,
     {12.8, 4.82, 4.14, 28.5, 5.0, 19.7},
     {{0, 0}, {0, 2}, {2, 2}, {3, 3}, {3, 5}, {5, 5}},
     {{1, 1}, {2, 1}, {2, 2}, {1, 1}, {2, 1}, {2, 2}},
     0,
     "$VAR_REST COV 2 E 2,1\n"},
};

std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// The c of each trait: c for the first, sqrt(c) for the second, so that the
// traits change their units apart.
std::vector<double> trait_scales(const Example& e, double c) {
  std::vector<double> s{c};
  if (e.traits > 1) s.push_back(std::sqrt(c));
  return s;
}

// The factor c_i c_j of parameter k.
double units_of(const Example& e, std::size_t k, double c) {
  const std::vector<double> s = trait_scales(e, c);
  const auto [i, j] = e.traits_of[k];
  return s[static_cast<std::size_t>(i - 1)] * s[static_cast<std::size_t>(j - 1)];
}

std::string prior_lines(const Example& e, int method, double c) {
  const std::vector<double>& prior = method % 10 == 2 ? e.near : e.prior;
  std::string text;
  std::size_t k = 0;
  const int n = e.traits;
  for (int m = 1; m <= 2; ++m)
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j, ++k)
        text += std::to_string(m) + " " + std::to_string(i) + " " + std::to_string(j) + " " +
                number(prior[k] * units_of(e, k, c)) + "\n";
  return text;
}

// method 0: QORN, a short chain from fixed seeds.
std::string directives(const Example& e, int method, double c) {
  std::string text = "$COMMENT\nunits\n";
  if (method == 0) {
    std::string model = e.model;
    const std::string count = std::to_string(e.traits);
    model.replace(model.find("$MODEL\n" + count + "\n"), 8 + count.size(),
                  "$MODEL\n" + count + " " + count + " 0 0 0\n");
    text += "$ANALYSE 2 0 0 0\n$DATA ASCII (2,2,-999) data.txt\n" + model;
  } else {
    text += "$ANALYSE 1 " + std::to_string(method) + " 0 0\n$DATA ASCII (2,2,-999) data.txt\n" +
            e.model;
  }
  text += "$VAR_STR 1 PED 1 ASCII pedigree.txt\n$PRIOR\n" + prior_lines(e, method, c);
  text += e.extra;
  if (method == 0) text += "$QORN\n3 0\n1234 5678\n20 200 1\n1 5\n2 5\n";
  return text;
}

struct Outcome {
  int status = -1;
  int rank = -1, random = -1, rounds = -1;
  // Per trait its records and its independent fixed equations: the levels
  // of the herd (the fixed class effect of every trait, without a mean) it
  // is recorded in, and its regressions.
  std::vector<int> observations, fixed_rank;
  bool dependencies = false;  // the factorisation took equations as dependent
  // The listing's lines on dependent or singular information matrices.
  int alarms = 0;
  double llh = 0.0;
  std::vector<double> theta;  // LLIK's Theta, or QORN's posterior means
  std::vector<double> sd;     // QORN's posterior standard deviations
  std::string out;
};

int listed(const std::string& out, const std::string& label) {
  const std::size_t at = out.find(label);
  if (at == std::string::npos) return -1;
  return std::stoi(out.substr(at + label.size(), 30));
}

Outcome run(const Example& e, int method, double c) {
  ScratchDir dir;
  const std::string ex = zav_test::data_file(std::string("../../examples/") + e.folder + "/");
  dir.write("pedigree.txt", read_file(ex + "pedigree.txt"));
  Outcome r;
  const std::vector<double> scale = trait_scales(e, c);
  r.observations.assign(scale.size(), 0);
  std::vector<std::set<std::string>> herds(scale.size());
  std::string data;
  for (const std::string& line : zav_test::lines_of(read_file(ex + "data.txt"))) {
    std::istringstream in(line);
    std::string a, h;
    in >> a >> h;
    data += a + " " + h;
    std::string v;
    for (std::size_t col = 0; in >> v; ++col) {
      const bool trait = col < scale.size() && v != "-999";
      if (trait) {
        ++r.observations[col];
        herds[col].insert(h);
      }
      data += " " + (trait ? number(std::stod(v) * scale[col]) : v);
    }
    data += "\n";
  }
  for (const auto& h : herds) r.fixed_rank.push_back(static_cast<int>(h.size()) + e.regressions);
  dir.write("data.txt", data);
  dir.write("model.dir", directives(e, method, c));
  const zav_test::RunResult z = zav_test::run_program("ZAV1", dir, "model.dir");
  if (z.exit_status != 0) {
    r.out = z.out;
    return r;
  }
  const zav_test::RunResult p = zav_test::run_program(method == 0 ? "QORN" : "ZAVAI", dir);
  r.status = p.exit_status;
  r.out = p.out;
  if (method == 0) {
    if (!dir.exists("gparout")) return r;
    for (const std::string& l : zav_test::lines_of(dir.read("gparout")))
      if (l.size() > 59) {
        r.theta.push_back(std::stod(l.substr(9, 25)));
        r.sd.push_back(std::stod(l.substr(34, 25)));
      }
    return r;
  }
  r.rank = listed(p.out, "Rank of MME ..................................");
  r.random = listed(p.out, "No of random equations .......................");
  r.dependencies = p.out.find("Extra restriction") != std::string::npos;
  for (const std::string& l : zav_test::lines_of(p.out))
    if (l.find("Linear dependency in AI-info") != std::string::npos ||
        l.find("matrix is not positive definite") != std::string::npos ||
        l.find("matrix is (near) singular") != std::string::npos)
      ++r.alarms;
  if (!dir.exists("LLIK")) return r;
  const std::string llik = dir.read("LLIK");
  r.rounds = listed(llik, "Evaluation:");
  const std::size_t l = llik.find("Log(lh):"), t = llik.find("Theta:"), s = llik.find("ASD:");
  r.llh = std::stod(llik.substr(l + 8, 40));
  std::istringstream in(llik.substr(t + 6, s - t - 6));
  for (double x; in >> x;) r.theta.push_back(x);
  return r;
}

class ZavaiUnits : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ZavaiUnits, AChangeOfUnitsChangesOnlyTheUnitsOfTheResults) {
  const Example& e = kExamples[std::get<0>(GetParam())];
  const int method = std::get<1>(GetParam());
  if (!zav_test::programs_built({"ZAV1", method == 0 ? "QORN" : "ZAVAI"}))
    GTEST_SKIP() << "ZAV1 and the analysis program are not both built";
  const Outcome one = run(e, method, 1.0);
  // Every method to 1e-5 of the parameter's scale: EM stops only within
  // about 5e-7 of the optimum's -2logL, and the data's rounding at another
  // c moves the estimates far less.
  const double accuracy = 1e-5;
  // Every method within one round, Tervik EM too: its extrapolation factor
  // switches between about 25 and 1.25 on a 20 % change of its ratio of
  // relative steps, so anything that moves its path beyond the data's
  // rounding (a floor coupling two parameters, a ratio weighed by units)
  // moves its stopping round by a cycle of four rounds or more. Kelden EM
  // within five: its last rounds shrink the Newton decrement that confirms
  // its stop by a few per cent each, so the data's rounding at another c
  // moves the round where it crosses its bound (on two traits from the
  // priors near the optimum: 115 to 120 rounds).
  const int rounds = method % 10 == 2 ? 5 : 1;
  ASSERT_EQ(one.status, 0) << one.out;
  ASSERT_EQ(one.theta.size(), e.prior.size()) << one.out;
  if (method != 0) {
    // The ranks of the traits' fixed parts add up to the listing's.
    int fixed = 0;
    for (int x : one.fixed_rank) fixed += x;
    ASSERT_EQ(fixed, one.rank - one.random) << one.out;
  }
  for (double c : kUnits) {
    if (c == 1.0) continue;
    const Outcome at = run(e, method, c);
    const std::string where =
        std::string(e.name) + " method " + std::to_string(method) + " c = " + number(c);
    ASSERT_EQ(at.status, one.status) << where << "\n" << at.out;
    EXPECT_EQ(at.rank, one.rank) << where;
    EXPECT_EQ(at.dependencies, one.dependencies) << where;
    EXPECT_EQ(at.alarms, one.alarms) << where;
    ASSERT_EQ(at.theta.size(), one.theta.size()) << where;
    if (method == 0) {
      // The data are read as 4-byte reals: c's rounding of them is the
      // floor of the agreement.
      for (std::size_t k = 0; k < one.theta.size(); ++k) {
        EXPECT_NEAR(at.theta[k] / units_of(e, k, c), one.theta[k], 1e-4 * std::fabs(one.theta[k]))
            << where << ", parameter " << k + 1;
        ASSERT_GT(one.sd[k], 0.0) << where;
        EXPECT_NEAR(at.sd[k] / std::fabs(units_of(e, k, c)), one.sd[k], 1e-3 * one.sd[k])
            << where << ", the SD of parameter " << k + 1;
      }
      continue;
    }
    EXPECT_LE(std::abs(at.rounds - one.rounds), rounds) << where << ": " << at.rounds << " rounds";
    // The listing's tables of estimates keep every value in its field: no
    // field of asterisks, no two numbers run together.
    EXPECT_EQ(at.out.find("*********"), std::string::npos) << where;
    EXPECT_FALSE(std::regex_search(at.out, std::regex("[0-9]\\.[0-9]+\\.[0-9]"))) << where;
    for (std::size_t k = 0; k < one.theta.size(); ++k) {
      const auto [a, b] = e.variances[k];
      const double scale = std::sqrt(one.theta[static_cast<std::size_t>(a)] *
                                     one.theta[static_cast<std::size_t>(b)]);
      EXPECT_NEAR(at.theta[k] / units_of(e, k, c), one.theta[k], accuracy * scale)
          << where << ", parameter " << k + 1;
    }
    const std::vector<double> scale = trait_scales(e, c);
    double shift = 0.0;
    for (std::size_t t = 0; t < scale.size(); ++t)
      shift += (one.observations[t] - one.fixed_rank[t]) * std::log(scale[t] * scale[t]);
    EXPECT_NEAR(at.llh, one.llh + shift, 1e-6 * std::fabs(at.llh)) << where;
  }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  const int method = std::get<1>(info.param);
  return std::string(kExamples[std::get<0>(info.param)].name) + "_" +
         (method == 0 ? std::string("QORN") : "method" + std::to_string(method));
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, ZavaiUnits,
                         ::testing::Combine(::testing::Values(0, 1),
                                            ::testing::Values(1, 2, 3, 4, 11, 12, 13, 14, 21, 22,
                                                              23, 24, 31, 32, 33, 34, 41, 42, 43,
                                                              44, 0)),
                         case_name);

// A kept residual covariance: the AI methods and Tervik EM under the sparse
// solvers (the update is the same under every solver; Kelden EM, and Tervik
// EM under the dense ones, take minutes for the seven units; QORN keeps
// none).
INSTANTIATE_TEST_SUITE_P(Restricted, ZavaiUnits,
                         ::testing::Combine(::testing::Values(2),
                                            ::testing::Values(1, 3, 4, 11, 13, 14, 21, 23, 24, 31,
                                                              34, 41, 44)),
                         case_name);

}  // namespace
