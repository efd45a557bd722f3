// End-to-end runs of ZAV1 then QORN on a small two-trait animal model with
// the features of the residual part: missing Gaussian traits, weights and
// a residual covariance fixed at zero against ZAV4's dense solve (analysis
// type 0 solves the same equations); residual groups with their own
// variances recovered by the sampler; the layout of res.samples; and the
// restrictions on the fixed class effects; censored values inside their
// intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qorn_runs.h"
#include "test_util.h"

namespace {

using zav_test::ScratchDir;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAV4", "QORN"});
}

using qorn_runs::run;

// Animals 1..100 founders, 101..100+n with one record each (breeding
// values of variance 1): herd (1..4),
// sex (1..2), two traits, a weight; trait 2 missing in every fifth record.
// With `herd_sd` the residual of trait 1 has standard deviation
// herd_sd[herd - 1].
void write_inputs(const ScratchDir& d, int n, std::uint64_t seed,
                  const std::vector<double>& herd_sd = {}) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_int_distribution<int> parent(1, 100);
  std::vector<double> a(static_cast<std::size_t>(n) + 101, 0.0);
  std::ostringstream ped, data;
  for (int i = 1; i <= 100 + n; ++i) {
    int s = 0, m = 0;
    if (i > 100) {
      s = parent(gen);
      do m = parent(gen);
      while (m == s);
    }
    a[static_cast<std::size_t>(i)] =
        (i > 100 ? 0.5 * (a[static_cast<std::size_t>(s)] + a[static_cast<std::size_t>(m)]) : 0.0) +
        (i > 100 ? std::sqrt(0.5) : 1.0) * z(gen);
    ped << i << ' ' << s << ' ' << m << ' ' << (i > 100 ? 2 : 1) << '\n';
    if (i <= 100) continue;
    const int herd = 1 + i % 4, sex = 1 + (i / 4) % 2;
    const double sd = herd_sd.empty() ? 2.0 : herd_sd[static_cast<std::size_t>(herd - 1)];
    const double y1 = 10.0 + herd + sex + a[static_cast<std::size_t>(i)] + sd * z(gen);
    const double y2 =
        i % 5 == 0 ? -999.0 : 5.0 - herd + 0.5 * a[static_cast<std::size_t>(i)] + z(gen);
    data << i << ' ' << herd << ' ' << sex << ' ' << y1 << ' ' << y2 << ' ' << 0.5 + (i % 3)
         << '\n';
  }
  d.write("ped.txt", ped.str());
  d.write("data.txt", data.str());
}

struct Variant {
  const char* name;
  std::string trait1, trait2;  // the trait lines of $MODEL
  std::string zero;            // the residual covariances fixed at zero (no prior for them)
};

// The directive for QORN (with its option lines) or for ZAV4 (method 31).
std::string directive(const Variant& v, bool qorn, const std::string& options) {
  std::ostringstream s;
  s << "$COMMENT\nTwo traits\n$ANALYSE " << (qorn ? "2 0 0 0" : "11 31 0 0")
    << "\n$DATA ASCII (3,3,-999) data.txt\n$VARIABLE\nanimal herd sex\ny1 y2 w\n$MODEL\n"
    << (qorn ? "2 2 0 0 0" : "2") << '\n'
    << v.trait1 << '\n'
    << v.trait2 << "\n1 1\n1 1\n0\n0\n"
    << v.zero << "$VAR_STR 1 PED 1 ASCII ped.txt\n"
    << "$PRIOR\n1 1 1 1.0\n1 2 1 0.3\n1 2 2 0.5\n2 1 1 4.0\n"
    << (v.zero == "0\n" ? "2 2 1 0.8\n" : "") << "2 2 2 1.0\n";
  if (qorn) s << "$QORN\n" << options;
  return s.str();
}

// The first real of every equation record of a solution file (SOL, gibsol).
std::vector<double> solutions(const ScratchDir& dir, const std::string& file) {
  std::vector<double> v;
  for (const std::string& l : zav_test::lines_of(dir.read(file)))
    if (l.size() >= 67 && l[0] != '0') v.push_back(std::stod(l.substr(47, 20)));
  return v;
}

// Missing trait 2 (every fifth record), weights on both traits and a zero
// residual covariance: the Gauss-Seidel solution of analysis type 0 is the
// solution of ZAV4's dense solve of the same equations.
TEST(QornModelFeatures, GaussSeidelSolvesTheEquationsOfZav4) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  const std::vector<Variant> variants = {
      {"missing trait 2", "1 0 3 2 3 1", "2 0 3 2 3 1", "0\n"},
      {"weights", "1 3 3 2 3 1", "2 3 3 2 3 1", "0\n"},
      {"zero residual covariance", "1 0 3 2 3 1", "2 0 3 2 3 1", "1\n1 2\n"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    ScratchDir q, z;
    write_inputs(q, 120, 7);
    write_inputs(z, 120, 7);
    q.write("model.dir", directive(v, true, "0 0\n1234 5678\n0 50000 1\n1 0\n2 0\n"));
    z.write("model.dir", directive(v, false, ""));
    ASSERT_EQ(run("ZAV1", q, "model.dir").exit_status, 0);
    const zav_test::RunResult rq = run("QORN", q);
    ASSERT_EQ(rq.exit_status, 0) << rq.out;
    EXPECT_NE(rq.out.find("GS-solver converged"), std::string::npos);
    const zav_test::RunResult r1 = run("ZAV1", z, "model.dir");
    ASSERT_EQ(r1.exit_status, 0) << r1.out;
    const zav_test::RunResult r4 = run("ZAV4", z);
    ASSERT_EQ(r4.exit_status, 0) << r4.out;
    const std::vector<double> a = solutions(q, "gibsol"), b = solutions(z, "SOL");
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 400u);
    // Herd and sex are confounded in their sum: compare what is estimable,
    // the animal solutions and the herd differences.
    for (std::size_t i = a.size() - 440; i < a.size(); ++i)
      EXPECT_NEAR(a[i], b[i], 1e-5) << "equation " << i + 1;
  }
}

// Residual groups by herd, the residual standard deviation of trait 1 1, 1,
// 3 and 3: each group's posterior mean of that variance follows its own
// value; every residual group has its matrix in gparout.
TEST(QornModelFeatures, ResidualGroupsGetTheirOwnVariances) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  write_inputs(d, 1600, 11, {1.0, 1.0, 3.0, 3.0});
  const Variant v{"groups", "1 0 2 2 1", "2 0 2 2 1", "0\n"};
  std::string text = directive(v, true, "3 0\n1234 5678\n200 800 1\n1 5\n2 5\n");
  text.replace(text.find("$PRIOR"), 6, "$VAR_STR 2 GROUP 2\n$PRIOR");
  d.write("model.dir", text);
  const zav_test::RunResult r1 = run("ZAV1", d, "model.dir");
  ASSERT_EQ(r1.exit_status, 0) << r1.out;
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  std::map<int, double> var1;  // matrix -> posterior mean of element (1,1)
  for (const std::string& l : zav_test::lines_of(d.read("gparout")))
    if (std::stoi(l.substr(3, 3)) == 1 && std::stoi(l.substr(6, 3)) == 1)
      var1[std::stoi(l.substr(0, 3))] = std::stod(l.substr(9, 25));
  ASSERT_EQ(var1.size(), 5u);  // the animal and four residual groups
  // Group codes 1..4 are herds 1..4 (the order of their first records:
  // records start with animal 101, herd 2).
  std::vector<double> groups;
  for (int m = 2; m <= 5; ++m) groups.push_back(var1[m]);
  std::sort(groups.begin(), groups.end());
  // One record per animal leaves the split between animal and residual
  // loose (a short chain puts about 0.4 more on every residual): the two
  // kinds of group stay apart by their own variances.
  EXPECT_NEAR(groups[0], 1.2, 0.5);
  EXPECT_NEAR(groups[1], 1.2, 0.5);
  EXPECT_NEAR(groups[2], 9.0, 2.0);
  EXPECT_NEAR(groups[3], 9.0, 2.0);
  EXPECT_GT(groups[2] / groups[1], 4.0);
}

// $RESIDUAL: one res.samples record per record and stored round, holding
// the round, the record's position and its residuals of both traits.
TEST(QornModelFeatures, ResidualSamplesHoldEveryRecordOfEveryStoredRound) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  write_inputs(d, 120, 7);
  const Variant v{"residuals", "1 0 2 2 1", "2 0 2 2 1", "0\n"};
  std::string text = directive(v, true, "3 0\n1234 5678\n4 6 2\n1 5\n2 5\n");
  text.replace(text.find("$VAR_STR"), 8, "$RESIDUAL ASCII\n$VAR_STR");
  d.write("model.dir", text);
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  const std::vector<std::string> recs = zav_test::sequential_records(d.read("res.samples"));
  ASSERT_EQ(recs.size(), 3u * 120u);  // rounds 6, 8, 10
  std::set<std::int32_t> positions;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    ASSERT_EQ(recs[i].size(), 4u + 4u + 2u * 8u);
    std::int32_t round = 0, pos = 0;
    double e[2];
    std::memcpy(&round, recs[i].data(), 4);
    std::memcpy(&pos, recs[i].data() + 4, 4);
    std::memcpy(e, recs[i].data() + 8, 16);
    EXPECT_EQ(round, 6 + 2 * static_cast<std::int32_t>(i / 120)) << i;
    positions.insert(pos);
    for (const double x : e) EXPECT_TRUE(std::isfinite(x) && std::fabs(x) < 30.0) << x;
  }
  EXPECT_EQ(positions.size(), 120u);
  EXPECT_EQ(*positions.begin(), 1);
  EXPECT_EQ(*positions.rbegin(), 120);
}

// Restrictions with analysis type 0: herd and sex of each trait, the last
// equation of each trait's sex block held at 0 (two restrictions).
TEST(QornModelFeatures, RestrictionsHoldTheirEquationsAtZero) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  write_inputs(d, 120, 7);
  const Variant v{"restrictions", "1 0 3 2 3 1", "2 0 3 2 3 1", "0\n"};
  // Proposal lines, no censored traits, no covariates, restrictions on.
  d.write("model.dir",
          directive(v, true, "0 0\n1234 5678\n0 50000 1\n1 0\n2 0\n5\n1.0\n0.5\n0\n0\n1\n"));
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  const std::size_t at = r.out.find("No of restrictions imposed");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(std::stoi(r.out.substr(at + 60 - 1, 12)), 2);
  // The listing gives each restricted equation: the last of trait 1's sex
  // block (after its 4 herds and 2 sexes) and the last of trait 2's.
  std::istringstream listed(r.out.substr(r.out.find('\n', at)));
  int t1 = 0, m1 = 0, t2 = 0, m2 = 0;
  listed >> t1 >> m1 >> t2 >> m2;
  EXPECT_EQ(t1, 1);
  EXPECT_EQ(m1, 6);
  EXPECT_EQ(t2, 2);
  EXPECT_EQ(m2, 12);
  // gibsol lists trait 1's herds and sexes, then trait 2's: the last sex of
  // each trait is 0, the first is not.
  const std::vector<double> a = solutions(d, "gibsol");
  ASSERT_GT(a.size(), 12u);
  EXPECT_EQ(a[5], 0.0);
  EXPECT_EQ(a[11], 0.0);
  EXPECT_NE(a[4], 0.0);
  EXPECT_NE(a[10], 0.0);
}

// A censored trait with uncensored (code 0), right-censored (1) and
// interval-censored (2) records: in every round the value that a record
// enters the equations with, its residual (res.samples) plus its fitted
// value from the round's solutions (sol.samples), is the observation for
// code 0, above it for code 1 and inside the interval for code 2, and the
// censored values are redrawn.
TEST(QornModelFeatures, CensoredValuesStayInsideTheirIntervals) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  std::mt19937_64 gen(5);
  std::normal_distribution<double> z(0.0, 1.5);
  std::ostringstream ped, data;
  struct Obs {
    int animal, herd, code;
    double lo, up;
  };
  std::vector<Obs> obs;
  for (int i = 1; i <= 60; ++i)
    ped << i << ' ' << (i > 20 ? 1 + i % 10 : 0) << ' ' << (i > 20 ? 11 + i % 10 : 0) << ' '
        << (i > 20 ? 2 : 1) << '\n';
  for (int i = 21; i <= 60; ++i) {
    const int herd = 1 + i % 3;
    const double y = std::round(10.0 * (10.0 + herd + z(gen))) / 10.0;
    obs.push_back({i, herd, (i % 4) % 3, y, y + 2.0});
    data << i << ' ' << herd << ' ' << obs.back().code << ' ' << y << ' ' << y + 2.0 << '\n';
  }
  d.write("ped.txt", ped.str());
  d.write("data.txt", data.str());
  d.write("model.dir",
          "$COMMENT\nCensored\n$ANALYSE 2 0 0 0\n$DATA ASCII (3,2,-999) data.txt\n$VARIABLE\n"
          "animal herd code\ny ymax\n$MODEL\n1 0 1 0 0\n1 0 2 2 1\n1 1\n0\n0\n"
          "$CENS 1 CENS=3 INT_MAX=2\n$RESIDUAL ASCII\n$SOLUTION\n$VAR_STR 1 PED 1 ASCII ped.txt\n"
          "$PRIOR\n1 1 1 0.5\n2 1 1 1.5\n$QORN\n3 0\n1234 5678\n0 30 1\n1 5\n2 5\n");
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  // gibsol lists the equations in order: class 2 the herds, class 4 the
  // animals, each with its data code in the fifth field.
  std::map<int, std::size_t> herd_eq, animal_eq;
  std::size_t eq = 0;
  for (const std::string& l : zav_test::lines_of(d.read("gibsol"))) {
    std::istringstream in(l);
    int cls = 0, f2 = 0, f3 = 0, f4 = 0, code = 0;
    in >> cls >> f2 >> f3 >> f4 >> code;
    if (cls == 0) continue;
    ++eq;
    (cls == 2 ? herd_eq : animal_eq)[code] = eq;
  }
  ASSERT_EQ(eq, 63u);
  const std::vector<std::string> sols = zav_test::sequential_records(d.read("sol.samples"));
  const std::vector<std::string> res = zav_test::sequential_records(d.read("res.samples"));
  ASSERT_EQ(sols.size(), 1u + 30u);
  ASSERT_EQ(res.size(), 30u * obs.size());
  std::vector<std::set<float>> values(obs.size());
  for (std::size_t k = 0; k < res.size(); ++k) {
    std::int32_t round = 0, pos = 0;
    double e = 0;
    std::memcpy(&round, res[k].data(), 4);
    std::memcpy(&pos, res[k].data() + 4, 4);
    std::memcpy(&e, res[k].data() + 8, 8);
    const std::string& sol = sols[static_cast<std::size_t>(round)];
    std::int32_t sround = 0;
    std::memcpy(&sround, sol.data(), 4);
    ASSERT_EQ(sround, round);
    const Obs& o = obs[static_cast<std::size_t>(pos - 1)];
    auto solution = [&](std::size_t i) {
      double v = 0;
      std::memcpy(&v, sol.data() + 4 + 8 * (i - 1), 8);
      return v;
    };
    const double y = e + solution(herd_eq.at(o.herd)) + solution(animal_eq.at(o.animal));
    const double tol = 1e-4;
    if (o.code == 0 || round == 1) {
      EXPECT_NEAR(y, o.lo, tol) << "record " << pos << " round " << round;
    } else {
      EXPECT_GE(y, o.lo - tol) << "record " << pos << " round " << round;
      if (o.code == 2) {
        EXPECT_LE(y, o.up + tol) << "record " << pos << " round " << round;
      }
    }
    values[static_cast<std::size_t>(pos - 1)].insert(static_cast<float>(y));
  }
  for (std::size_t i = 0; i < obs.size(); ++i)
    if (obs[i].code != 0) {
      EXPECT_GT(values[i].size(), 20u) << "record " << i + 1;  // redrawn every round
    }
}

}  // namespace
