// A random regression recorded in other units under ZAV4 and ZAV5:
// reaction times on days of 18 subjects (tests/data/reml/slopes), the mean
// and a fixed regression on days, a random intercept and slope per subject
// with their covariance, the reaction times c times and the days k times
// their recorded values and the priors in those units (the slope's row
// over k). Every method keeps its exit status, rank and rounds (within
// one), and its solutions are those at c = k = 1 times c, or c / k for the
// regressions on days (fixed and random).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "solve/zav4_reference.h"
#include "test_util.h"

namespace {

using zav_test::ScratchDir;

struct Method {
  const char* program;
  int analyse, method;
  double accuracy;  // of the solutions, relative to the largest of their units
};

const Method kMethods[] = {
    {"ZAV4", 11, 1, 1e-6},  {"ZAV4", 11, 2, 1e-6},  {"ZAV4", 11, 3, 1e-6},  {"ZAV4", 11, 4, 1e-6},
    {"ZAV4", 11, 5, 1e-6},  {"ZAV4", 11, 8, 1e-6},  {"ZAV4", 11, 9, 1e-6},  {"ZAV4", 11, 10, 1e-6},
    {"ZAV4", 11, 14, 1e-6}, {"ZAV4", 11, 15, 1e-6}, {"ZAV4", 11, 20, 1e-6}, {"ZAV4", 11, 21, 1e-6},
    {"ZAV4", 11, 22, 1e-6}, {"ZAV4", 11, 30, 1e-6}, {"ZAV4", 11, 31, 1e-6}, {"ZAV5", 12, 2, 1e-5},
    {"ZAV5", 12, 3, 1e-5},
};

void PrintTo(const Method& m, std::ostream* os) {
  *os << m.program << " method " << m.method;
}

struct Units {
  double c, k;
};
const Units kUnits[] = {{1e-5, 1.0}, {1e-4, 1.0}, {1e-3, 1.0}, {1e3, 1.0},  {1e6, 1.0},
                        {1e7, 1.0},  {1e9, 1.0},  {1.0, 1e-3}, {1.0, 1e3},  {1.0, 1e5},
                        {1e-3, 1e3}, {1e9, 1e-3}, {1e9, 1e5},  {1e-5, 1e-3}};

std::string number(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

struct Outcome {
  int status = -1;
  std::string rank;
  int rounds = -1;
  std::vector<zav::test::SolRecord> sol;
  std::string out;
};

// The records and directives in dir: `analyse` the $ANALYSE line's
// values, `extra` further sections.
void prepare(const ScratchDir& dir, double c, double k, const std::string& analyse,
             const std::string& extra = "") {
  std::string data;
  for (const std::string& line :
       zav_test::lines_of(zav_test::read_file(zav_test::data_file("reml/slopes/data.txt")))) {
    std::istringstream in(line);
    std::string subject;
    double y = 0.0, x = 0.0;
    in >> subject >> y >> x;
    data += subject + " " + number(y * c) + " " + number(x * k) + "\n";
  }
  dir.write("data.txt", data);
  dir.write("model.dir", "$COMMENT\nslopes\n$ANALYSE " + analyse +
                             "\n$DATA ASCII (1,2,-999) data.txt\n$VARIABLE\nsubject\nreaction "
                             "days\n$MODEL\n1\n1 0 2 0 1\n1 1\n2 2 2(2)\n0\n" +
                             extra + "$PRIOR\n1 1 1 " + number(600 * c * c) + "\n1 2 1 " +
                             number(10 * c * c / k) + "\n1 2 2 " + number(35 * c * c / (k * k)) +
                             "\n2 1 1 " + number(650 * c * c) + "\n");
}

Outcome run(const Method& m, double c, double k) {
  ScratchDir dir;
  prepare(dir, c, k, std::to_string(m.analyse) + " " + std::to_string(m.method) + " 0 1");
  Outcome o;
  const zav_test::RunResult r = zav_test::run_after_zav1(m.program, dir);
  o.status = r.exit_status;
  o.out = r.out;
  if (r.exit_status >= 1000) return o;
  std::smatch match;
  if (std::regex_search(r.out, match, std::regex("Rank of (MME|fixed part) \\.+ *([0-9]+)")))
    o.rank = match[2];
  if (std::regex_search(r.out, match, std::regex("CONVERGED IN +([0-9]+) ITERATIONS")))
    o.rounds = std::stoi(match[1]);
  if (dir.exists("SOL")) o.sol = zav::test::read_sol(dir.read("SOL"));
  return o;
}

// Whether SOL record s is a regression on days: the fixed one (class 1),
// or a subject's random slope (its effect field 2, the matrix's second row).
bool on_days(const zav::test::SolRecord& s) {
  return s.cls == 1 || (s.cls >= 3 && s.f3 == 2);
}

class SlopeUnits : public ::testing::TestWithParam<Method> {};

TEST_P(SlopeUnits, AChangeOfUnitsOfTraitOrCovariableChangesOnlyTheUnitsOfTheSolutions) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4", "ZAV5"}))
    GTEST_SKIP() << "ZAV1, ZAV4 and ZAV5 are not all built";
  const Method& m = GetParam();
  const Outcome base = run(m, 1.0, 1.0);
  ASSERT_EQ(base.status, 0) << base.out;
  ASSERT_FALSE(base.sol.empty()) << base.out;
  double largest[2] = {0.0, 0.0};  // of the solutions in units c, and c / k
  for (const zav::test::SolRecord& s : base.sol)
    if (s.cls != 0) largest[on_days(s)] = std::max(largest[on_days(s)], std::fabs(s.solution));
  for (const Units& u : kUnits) {
    const std::string what = std::string(m.program) + " method " + std::to_string(m.method) +
                             ", c = " + number(u.c) + ", k = " + number(u.k);
    const Outcome o = run(m, u.c, u.k);
    ASSERT_EQ(o.status, base.status) << what << "\n" << o.out;
    EXPECT_EQ(o.rank, base.rank) << what;
    EXPECT_LE(std::abs(o.rounds - base.rounds), 1) << what;
    ASSERT_EQ(o.sol.size(), base.sol.size()) << what;
    int off = 0;
    for (std::size_t i = 0; i < o.sol.size(); ++i) {
      const zav::test::SolRecord &s = o.sol[i], &b = base.sol[i];
      if (s.cls == 0) continue;
      const double units = on_days(b) ? u.c / u.k : u.c;
      // SOL's six printed digits, and its 1e-13 as 0.
      const double printed =
          1e-5 * (std::fabs(b.solution) + std::fabs(s.solution / units)) + 1e-13 / units;
      const double bound = m.accuracy * largest[on_days(b)] + printed;
      if (std::fabs(s.solution / units - b.solution) > bound && off++ < 3)
        ADD_FAILURE() << what << ": record " << i + 1 << " " << s.solution << " against "
                      << b.solution << " times " << units;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, SlopeUnits, ::testing::ValuesIn(kMethods),
                         [](const ::testing::TestParamInfo<Method>& info) {
                           return std::string(info.param.program) + "_" +
                                  std::to_string(info.param.method);
                         });

// ZAV4 with the residuals: the inverse diagonals (prediction error
// variances) of the regressions on days count as positive in any units.
// Method 9 (the inverse on the whole pattern) at c = 1e-5, k = 1e5, where
// they are near 1e-20: the fixed regression keeps its standard error in
// the listing and its degree of freedom. Method 14 at k = 1e8, where the
// fixed regression's is 1e-19 of the residual variance: its degree of
// freedom stays.
TEST(SlopeUnits, InverseDiagonalsInOtherUnitsCountAsPositive) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4"})) GTEST_SKIP() << "ZAV1 and ZAV4 not built";
  auto listing = [](int method, double c, double k) {
    ScratchDir dir;
    prepare(dir, c, k, "11 " + std::to_string(method) + " 0 0", "$RESIDUAL ASCII\n");
    EXPECT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0);
    return zav_test::run_program("ZAV4", dir).out;
  };
  const std::regex df("Degree of freedom for fixed effects \\.+ *([0-9]+)");
  const std::regex days("reaction +days +1 +([-+.0-9E]+) +([-+.0-9E]+)");
  struct Case {
    int method;
    double c, k;
  };
  for (const Case& x : {Case{9, 1e-5, 1e5}, Case{14, 1.0, 1e8}}) {
    const std::string what = "method " + std::to_string(x.method) + ", k = " + number(x.k);
    std::smatch a, b;
    const std::string one = listing(x.method, 1.0, 1.0), other = listing(x.method, x.c, x.k);
    ASSERT_TRUE(std::regex_search(one, a, df)) << one;
    ASSERT_TRUE(std::regex_search(other, b, df)) << other;
    EXPECT_EQ(b[1], a[1]) << what;
    ASSERT_TRUE(std::regex_search(one, a, days)) << one;
    ASSERT_TRUE(std::regex_search(other, b, days)) << other;
    EXPECT_NEAR(std::stod(b[2]) * x.k / x.c, std::stod(a[2]), 1e-4 * std::stod(a[2])) << what;
  }
}

}  // namespace
