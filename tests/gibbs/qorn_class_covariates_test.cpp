// Reaction norms on unknown covariates, run end to end (ZAV1 then QORN): an
// animal-specific random regression on the sampled effect of the record's
// environment class. Analysis types 2 and 3 run the two-stage round, centre
// the environment effects (and the animal intercepts and slopes) in every
// round, and recover the simulated environment effects and slopes; the
// set-up refuses fixed class effects, records without the full entry list
// and option lines that end inside the records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qorn_runs.h"
#include "sol_samples.h"
#include "test_util.h"

namespace {

using zav_test::ScratchDir;

using qorn_runs::programs_built;
using qorn_runs::run;

constexpr int kHerds = 2, kEnvs = 30, kAnimals = 60, kRecords = 900;

struct Truth {
  std::vector<double> h, b;  // environment effects, animal slopes (both centred)
};

// y = herd + h(env) + a(animal) + b(animal) h(env) + e, the covariable x
// recorded as 1 (QORN replaces it by the sampled h from round 1 on).
// A record numbered zero_x gets the covariable 0, which leaves its random
// regression out of its entry list.
Truth write_data(const ScratchDir& d, int zero_x = 0) {
  std::mt19937 gen(4711);
  std::normal_distribution<double> z(0.0, 1.0);
  Truth t;
  t.h.resize(kEnvs);
  t.b.resize(kAnimals);
  std::vector<double> a(kAnimals);
  for (double& v : t.h) v = 1.5 * z(gen);
  for (int i = 0; i < kAnimals; ++i) {
    a[i] = 0.7 * z(gen);
    t.b[i] = 0.5 * z(gen);
  }
  auto centre = [](std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    for (double& x : v) x -= s / static_cast<double>(v.size());
  };
  centre(t.h);
  centre(t.b);
  std::ostringstream s;
  for (int r = 1; r <= kRecords; ++r) {
    const int herd = 1 + r % kHerds, env = 1 + static_cast<int>(gen() % kEnvs),
              an = 1 + static_cast<int>(gen() % kAnimals);
    const double y =
        3.0 * herd + t.h[env - 1] + a[an - 1] + t.b[an - 1] * t.h[env - 1] + 0.5 * z(gen);
    s << herd << ' ' << env << ' ' << an << ' ' << y << (r == zero_x ? " 0.0\n" : " 1.0\n");
  }
  d.write("data.txt", s.str());
  return t;
}

// Class effect 2 of trait 1 (env, random effect 1) is the covariable of the
// regression on real column 2 nested within the animal (random effect 2).
std::string directive(int type, int burnin, int rounds, const std::string& covariates) {
  return "$COMMENT\nReaction norm on the unknown environment effect\n$ANALYSE 2 0 0 0\n"
         "$DATA ASCII (3,2,-999) data.txt\n$VARIABLE\nherd env animal\ny x\n"
         "$MODEL\n1 1 0 0 0\n1 0 3 1 2 3\n2 1 2\n1 2(3)\n0\n"
         "$PRIOR\n1 1 1 1.0\n2 1 1 0.5\n2 2 2 0.2\n3 1 1 0.5\n$SOLUTION\n$QORN\n" +
         std::to_string(type) + " 0\n1234 5678\n" + std::to_string(burnin) + " " +
         std::to_string(rounds) + " 1\n1 5\n2 6\n3 5\n10\n1.0\n1.0\n0\n" + covariates;
}

const std::string kCovariates = "1\n1 2 1\n2 0\n0\n0\n";

// The first real of every equation record of gibsol.
std::vector<double> posterior_means(const ScratchDir& dir) {
  std::vector<double> v;
  for (const std::string& l : zav_test::lines_of(dir.read("gibsol")))
    if (l.size() >= 67 && l[0] != '0') v.push_back(std::stod(l.substr(47, 20)));
  return v;
}

double correlation(const std::vector<double>& x, const std::vector<double>& y) {
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  const double n = static_cast<double>(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    syy += y[i] * y[i];
    sxy += x[i] * y[i];
  }
  return (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
}

// Equations: herds, then the environments, then per animal intercept and
// slope.
constexpr int kEnv0 = kHerds, kAnimal0 = kHerds + kEnvs;

TEST(QornClassCovariates, ReactionNormRunsTypesTwoAndThreeAndCentresEveryRound) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  for (const int type : {2, 3}) {
    SCOPED_TRACE("analysis type " + std::to_string(type));
    ScratchDir d;
    const Truth truth = write_data(d);
    d.write("model.dir", directive(type, 100, 300, kCovariates));
    ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
    const zav_test::RunResult r = run("QORN", d);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_NE(r.out.find("Variables in relation to Class-effect solutions"), std::string::npos);
    EXPECT_NE(r.out.find("  Standardize option .............................."), std::string::npos);
    EXPECT_EQ(r.out.find("nan"), std::string::npos);

    const auto samples = zav_test::solution_samples(d.read("sol.samples"));
    ASSERT_EQ(samples.size(), 300u);
    for (std::size_t s = 0; s < samples.size(); ++s) {
      ASSERT_EQ(samples[s].size(), static_cast<std::size_t>(kAnimal0 + 2 * kAnimals));
      double env = 0, icpt = 0, slope = 0;
      for (int e = 0; e < kEnvs; ++e) env += samples[s][kEnv0 + e];
      for (int i = 0; i < kAnimals; ++i) {
        icpt += samples[s][kAnimal0 + 2 * i];
        slope += samples[s][kAnimal0 + 2 * i + 1];
      }
      EXPECT_NEAR(env / kEnvs, 0.0, 1e-9) << "stored round " << s + 1;
      EXPECT_NEAR(icpt / kAnimals, 0.0, 1e-9) << "stored round " << s + 1;
      EXPECT_NEAR(slope / kAnimals, 0.0, 1e-9) << "stored round " << s + 1;
    }
    const std::vector<double> m = posterior_means(d);
    ASSERT_EQ(m.size(), static_cast<std::size_t>(kAnimal0 + 2 * kAnimals));
    std::vector<double> h(m.begin() + kEnv0, m.begin() + kAnimal0), b;
    for (int i = 0; i < kAnimals; ++i) b.push_back(m[kAnimal0 + 2 * i + 1]);
    EXPECT_GT(correlation(h, truth.h), 0.98);
    EXPECT_GT(correlation(b, truth.b), 0.9);
    if (type == 3) EXPECT_TRUE(d.exists("gib.samples"));
  }
}

TEST(QornClassCovariates, StandardisedCovariatesSharedClassEffectAndGaussSeidel) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  {
    // Standardise option 1: the covariate is the class effect over its sd.
    ScratchDir d;
    const Truth truth = write_data(d);
    d.write("model.dir", directive(2, 100, 200, "1\n1 2 1\n2 0\n1\n0\n"));
    ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
    const zav_test::RunResult r = run("QORN", d);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out.find("nan"), std::string::npos);
    const std::vector<double> m = posterior_means(d);
    ASSERT_EQ(m.size(), static_cast<std::size_t>(kAnimal0 + 2 * kAnimals));
    std::vector<double> h(m.begin() + kEnv0, m.begin() + kAnimal0), b;
    for (int i = 0; i < kAnimals; ++i) b.push_back(m[kAnimal0 + 2 * i + 1]);
    EXPECT_GT(correlation(h, truth.h), 0.98);
    EXPECT_GT(correlation(b, truth.b), 0.9);
  }
  {
    // Two records of the same class effect: it is still centred once a round.
    ScratchDir d;
    write_data(d);
    d.write("model.dir", directive(2, 0, 20, "2\n1 2 1\n2 0\n1 2 1\n2 0\n0\n0\n"));
    ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
    const zav_test::RunResult r = run("QORN", d);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const auto samples = zav_test::solution_samples(d.read("sol.samples"));
    ASSERT_EQ(samples.size(), 20u);
    for (const auto& x : samples) {
      double env = 0;
      for (int e = 0; e < kEnvs; ++e) env += x[kEnv0 + e];
      EXPECT_NEAR(env / kEnvs, 0.0, 1e-9);
    }
  }
  {
    // Analysis type 0 runs every round (no convergence test) and lists Cd
    // at every interval.
    ScratchDir d;
    write_data(d);
    std::string text = directive(0, 0, 40, kCovariates);
    text.replace(text.find("0 40 1\n"), 7, "0 40 10\n");
    d.write("model.dir", text);
    ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
    const zav_test::RunResult r = run("QORN", d);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out.find("GS-solver converged"), std::string::npos);
    std::size_t lines = 0;
    for (std::size_t p = r.out.find("Round="); p != std::string::npos;
         p = r.out.find("Round=", p + 1))
      ++lines;
    EXPECT_EQ(lines, 4u);
  }
}

// Two environment classifications, each the covariable of its own random
// slope of the animal: the class effects sit in two groups, and each is
// drawn given the other with both coefficients.
TEST(QornClassCovariates, TwoClassEffectsInTwoGroups) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  constexpr int n1 = 20, n2 = 15, na = 50, nrec = 1500;
  std::mt19937 gen(99);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<double> h1(n1), h2(n2), a(na), b1(na), b2(na);
  for (double& v : h1) v = 1.5 * z(gen);
  for (double& v : h2) v = 1.5 * z(gen);
  for (int i = 0; i < na; ++i) {
    a[i] = 0.7 * z(gen);
    b1[i] = 0.6 * z(gen);
    b2[i] = 0.6 * z(gen);
  }
  std::ostringstream data;
  for (int r = 1; r <= nrec; ++r) {
    const int herd = 1 + r % 2, e1 = static_cast<int>(gen() % n1),
              e2 = static_cast<int>(gen() % n2), an = static_cast<int>(gen() % na);
    const double y =
        3.0 * herd + h1[e1] + h2[e2] + a[an] + b1[an] * h1[e1] + b2[an] * h2[e2] + 0.5 * z(gen);
    data << herd << ' ' << e1 + 1 << ' ' << e2 + 1 << ' ' << an + 1 << ' ' << y << " 1.0 1.0\n";
  }
  ScratchDir d;
  d.write("data.txt", data.str());
  d.write("model.dir",
          "$COMMENT\nTwo reaction norms\n$ANALYSE 2 0 0 0\n$DATA ASCII (4,3,-999) data.txt\n"
          "$VARIABLE\nherd env1 env2 animal\ny x1 x2\n"
          "$MODEL\n1 1 0 0 0\n1 0 4 1 2 3 4\n3 1 2 3\n2 2(4) 3(4)\n0\n"
          "$PRIOR\n1 1 1 1.0\n2 1 1 1.0\n3 1 1 0.5\n3 2 2 0.2\n3 3 3 0.2\n4 1 1 0.5\n"
          "$SOLUTION\n$QORN\n3 0\n1234 5678\n100 300 1\n1 5\n2 5\n3 6\n4 5\n10\n1.0\n1.0\n0\n"
          "2\n1 2 1\n2 0\n1 3 1\n3 0\n0\n0\n");
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  const int env1 = 2, env2 = env1 + n1, animal = env2 + n2;
  for (const auto& x : zav_test::solution_samples(d.read("sol.samples"))) {
    ASSERT_EQ(x.size(), static_cast<std::size_t>(animal + 3 * na));
    double s1 = 0, s2 = 0;
    for (int e = 0; e < n1; ++e) s1 += x[env1 + e];
    for (int e = 0; e < n2; ++e) s2 += x[env2 + e];
    EXPECT_NEAR(s1 / n1, 0.0, 1e-9);
    EXPECT_NEAR(s2 / n2, 0.0, 1e-9);
  }
  const std::vector<double> m = posterior_means(d);
  ASSERT_EQ(m.size(), static_cast<std::size_t>(animal + 3 * na));
  std::vector<double> m1(m.begin() + env1, m.begin() + env2),
      m2(m.begin() + env2, m.begin() + animal), s1, s2;
  for (int i = 0; i < na; ++i) {
    s1.push_back(m[animal + 3 * i + 1]);
    s2.push_back(m[animal + 3 * i + 2]);
  }
  // Drawn with the coefficient of the other class effect left at 1, the
  // second classification falls to about 0.996.
  EXPECT_GT(correlation(m1, h1), 0.998);
  EXPECT_GT(correlation(m2, h2), 0.998);
  EXPECT_GT(correlation(s1, b1), 0.9);
  EXPECT_GT(correlation(s2, b2), 0.9);
}

// A global slope on the environment effect and a sire effect whose levels
// are correlated (a user inverse, COR): the Gauss-Seidel iteration of
// analysis type 0 ends at a point where every sire equation of the mixed
// model holds given the environment effects, the related levels included.
TEST(QornClassCovariates, RelatedLevelsOfAnEffectOutsideTheClassEffectsAreAdjusted) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  constexpr int ne = 10, ns = 10, nrec = 400;
  std::mt19937 gen(5);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<double> h(ne), u(ns);
  for (double& v : h) v = 1.5 * z(gen);
  for (double& v : u) v = 0.7 * z(gen);
  struct Rec {
    int herd, env, sire;
    double y;
  };
  std::vector<Rec> recs;
  std::ostringstream data;
  data.precision(12);
  for (int r = 1; r <= nrec; ++r) {
    const Rec x{1 + r % 2, 1 + static_cast<int>(gen() % ne), 1 + static_cast<int>(gen() % ns), 0};
    // On a grid of 1/1024, so that the 4-byte value the records hold is y.
    const double y =
        std::round(1024.0 * (2.0 * x.herd + 1.4 * h[x.env - 1] + u[x.sire - 1] + 0.7 * z(gen))) /
        1024.0;
    recs.push_back({x.herd, x.env, x.sire, y});
    data << x.herd << ' ' << x.env << ' ' << x.sire << ' ' << y << " 1.0\n";
  }
  // Tridiagonal inverse correlation matrix of the sires: 2 on the
  // diagonal, -0.8 between neighbours.
  auto ainv = [](int i, int j) { return i == j ? 2.0 : std::abs(i - j) == 1 ? -0.8 : 0.0; };
  std::ostringstream cor;
  for (int i = 1; i <= ns; ++i)
    for (int j = 1; j <= i; ++j)
      if (ainv(i, j) != 0.0) cor << i << ' ' << j << ' ' << ainv(i, j) << '\n';
  ScratchDir d;
  d.write("data.txt", data.str());
  d.write("cor.txt", cor.str());
  d.write("model.dir",
          "$COMMENT\nGlobal slope on the environment, correlated sires\n$ANALYSE 2 0 0 0\n"
          "$DATA ASCII (3,2,-999) data.txt\n$VARIABLE\nherd env sire\ny x\n"
          "$MODEL\n1 1 0 0 0\n1 0 3 1 2 3\n2 1 2\n1 2\n0\n$VAR_STR 2 COR ASCII cor.txt\n"
          "$PRIOR\n1 1 1 1.0\n2 1 1 0.5\n3 1 1 0.5\n"
          "$QORN\n0 0\n1234 5678\n0 1500 500\n1 5\n2 5\n3 5\n10\n1.0\n1.0\n0\n"
          "1\n1 2 1\n2 0\n0\n0\n");
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  // Equations: the slope, the herds, the environments, the sires.
  const std::vector<double> m = posterior_means(d);
  ASSERT_EQ(m.size(), static_cast<std::size_t>(1 + 2 + ne + ns));
  const double b = m[0];
  std::vector<double> lhs(ns, 0.0);
  for (const Rec& x : recs) {
    const double he = m[2 + x.env], fit = m[x.herd] + he + b * he + m[2 + ne + x.sire];
    lhs[x.sire - 1] += (x.y - fit) / 0.5;
  }
  for (int i = 1; i <= ns; ++i) {
    double g = 0.0;
    for (int j = 1; j <= ns; ++j) g += ainv(i, j) * m[2 + ne + j] / 0.5;
    // The printed solutions carry about seven digits; without the related
    // levels the equations miss by 0.2 to 3.
    EXPECT_NEAR(lhs[i - 1], g, 1e-3 * std::max(1.0, std::fabs(g))) << "sire " << i;
  }
}

TEST(QornClassCovariates, SetUpRefusesWhatTheRoundCannotUse) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  struct Case {
    const char* name;
    std::string covariates;
    int zero_x;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"fixed class effect",
       "1\n1 1 1\n2 0\n0\n0\n",
       0,
       {"  is nested within fixed effect no. ...............       1",
        "  nesting must be within a random effect ..........", "Program terminate"}},
      {"no such effect",
       "1\n1 7 1\n2 0\n0\n0\n",
       0,
       {"  names no class effect of its trait ..............       7", "Program terminate"}},
      {"record without its random regression", kCovariates, 17, {"record 17 holds 3 of 4 entries"}},
      {"options end inside the records",
       "2\n1 2 1\n2 0\n",
       0,
       {"line should contain class-effect covariate record no. 2"}},
  };
  {
    // The model selection runs the ordinary round: refused.
    ScratchDir d;
    write_data(d);
    d.write("model.dir", directive(6, 0, 2, kCovariates));
    ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
    const zav_test::RunResult r = run("QORN", d);
    EXPECT_EQ(r.exit_status, 16) << r.out;
    EXPECT_NE(r.out.find("Class-effect solutions used as covariates are not sampled with analysis"),
              std::string::npos)
        << r.out;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir d;
    write_data(d, c.zero_x);
    d.write("model.dir", directive(2, 0, 2, c.covariates));
    ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
    const zav_test::RunResult r = run("QORN", d);
    EXPECT_EQ(r.exit_status, 16) << r.out;
    for (const std::string& m : c.messages) EXPECT_NE(r.out.find(m), std::string::npos) << r.out;
    EXPECT_FALSE(d.exists("gibsol"));
  }
}

}  // namespace
