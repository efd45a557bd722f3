// End-to-end runs of ZAV1 then QORN on simulated data with latent traits: a
// Gaussian and a binary trait with known residual and genetic correlations,
// a categorical trait with four categories, a right-censored Gaussian
// trait, a mixture indicator trait and trait deviations of the animals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qorn_runs.h"
#include "test_util.h"

namespace {

using zav_test::ScratchDir;

using qorn_runs::programs_built;
using qorn_runs::run;

// Two traits on an animal model: animals 1..200 founders, 201..n with
// records; trait values from G and R; the second trait is handed back as
// its liability, for the caller to turn into its kind of observation.
struct TwoTraits {
  double G[2][2];
  double R[2][2];
};

struct Simulated {
  std::vector<int> animal, herd;
  std::vector<std::array<double, 2>> y;  // second trait: the liability
};

Simulated simulate(const ScratchDir& dir, const TwoTraits& s, std::uint64_t seed, int n = 1400) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  auto chol = [](const double m[2][2], double l[2][2]) {
    l[0][0] = std::sqrt(m[0][0]);
    l[1][0] = m[1][0] / l[0][0];
    l[1][1] = std::sqrt(m[1][1] - l[1][0] * l[1][0]);
    l[0][1] = 0;
  };
  double lg[2][2], lr[2][2];
  chol(s.G, lg);
  chol(s.R, lr);
  const int base = 200;
  std::vector<std::array<double, 2>> a(n + 1);
  std::ostringstream ped;
  std::uniform_int_distribution<int> parent(1, base);
  Simulated out;
  for (int i = 1; i <= n; ++i) {
    const double z1 = z(gen), z2 = z(gen);
    int sire = 0, dam = 0;
    double f = 1.0;
    if (i > base) {
      sire = parent(gen);
      do dam = parent(gen);
      while (dam == sire);
      f = std::sqrt(0.5);
    }
    for (int t = 0; t < 2; ++t) {
      const double m = i > base ? 0.5 * (a[sire][t] + a[dam][t]) : 0.0;
      a[i][t] = m + f * (lg[t][0] * z1 + lg[t][1] * z2);
    }
    ped << i << ' ' << sire << ' ' << dam << ' ' << (i > base ? 2 : 1) << '\n';
    if (i > base) {
      const int herd = 1 + i % 5;
      const double e1 = z(gen), e2 = z(gen);
      out.animal.push_back(i);
      out.herd.push_back(herd);
      out.y.push_back({10.0 + herd + a[i][0] + lr[0][0] * e1,
                       -0.2 + 0.1 * herd + a[i][1] + lr[1][0] * e1 + lr[1][1] * e2});
    }
  }
  dir.write("ped.txt", ped.str());
  return out;
}

std::string qorn_lines(int burnin, int rounds) {
  return "$QORN\n3 0\n1234 5678\n" + std::to_string(burnin) + " " + std::to_string(rounds) +
         " 1\n1 0\n2 0\n";
}

// Model: herd fixed and animal random for both traits.
std::string two_trait_model(const std::string& counts, const std::string& extra, double r22) {
  std::ostringstream s;
  s << "$COMMENT\nSimulated latent-trait animal model\n$ANALYSE 2 0 0 0\n$DATA ASCII (3,2,-999) "
       "data.txt\n"
       "$VARIABLE\nanimal herd code\ny1 y2\n$MODEL\n"
    << counts << "\n1 0 2 2 1\n2 0 2 2 1\n1 1\n1 1\n0\n0\n0\n"
    << extra
    << "$VAR_STR 1 PED 2 ASCII ped.txt\n$PRIOR\n1 1 1 0.5\n1 2 1 0.1\n1 2 2 0.5\n2 1 1 1.0\n"
    << "2 2 1 0.1\n2 2 2 " << r22 << "\n";
  return s.str();
}

void write_data(const ScratchDir& dir, const Simulated& d, const std::vector<std::string>& second,
                const std::vector<int>& code) {
  std::ostringstream s;
  for (std::size_t i = 0; i < d.animal.size(); ++i)
    s << d.animal[i] << ' ' << d.herd[i] << ' ' << (code.empty() ? 0 : code[i]) << ' ' << d.y[i][0]
      << ' ' << second[i] << '\n';
  dir.write("data.txt", s.str());
}

struct ParElement {
  int matrix, row, col;
  double mean, sd;
};
std::vector<ParElement> gparout(const ScratchDir& dir) {
  std::vector<ParElement> v;
  for (const std::string& l : zav_test::lines_of(dir.read("gparout"))) {
    ParElement e{};
    e.matrix = std::stoi(l.substr(0, 3));
    e.row = std::stoi(l.substr(3, 3));
    e.col = std::stoi(l.substr(6, 3));
    e.mean = std::stod(l.substr(9, 25));
    e.sd = std::stod(l.substr(34, 25));
    v.push_back(e);
  }
  return v;
}

// Posterior mean and standard deviation of every equation of a solution
// file (gibsol of analysis type 2 and above).
std::vector<std::pair<double, double>> solution_means(const ScratchDir& dir,
                                                      const std::string& file) {
  std::vector<std::pair<double, double>> v;
  for (const std::string& l : zav_test::lines_of(dir.read(file)))
    if (l.size() >= 87 && l[0] != '0')
      v.emplace_back(std::stod(l.substr(47, 20)), std::stod(l.substr(67, 20)));
  return v;
}

// 3,000 records: with 1,200 the posterior of the binary genetic variance is
// so wide and skewed that its mean lies more than two standard deviations
// above the simulated value for some seeds (977); with 9,000 records and
// longer chains it agrees closely for every seed tried.
class GaussianAndBinary : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(GaussianAndBinary, RecoverCorrelationsAndKeepTheLiabilityScale) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  const TwoTraits s{{{1.0, 0.4}, {0.4, 0.6}}, {{1.5, 0.6}, {0.6, 1.0}}};
  const Simulated sim = simulate(d, s, GetParam(), 3200);
  std::vector<std::string> y2;
  for (const auto& y : sim.y) y2.push_back(y[1] > 0.0 ? "1" : "0");
  write_data(d, sim, y2, {});
  d.write("model.dir", two_trait_model("2 1 0 0 1", "", 1.0) + qorn_lines(100, 500));
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;

  const std::vector<ParElement> p = gparout(d);
  ASSERT_EQ(p.size(), 6u);
  std::map<std::pair<int, int>, ParElement> g, e;
  for (const ParElement& x : p) (x.matrix == 1 ? g : e)[{x.row, x.col}] = x;
  // The binary residual variance is exactly 1 in every draw.
  const ParElement binary = e[{2, 2}];
  EXPECT_EQ(binary.mean, 1.0);
  EXPECT_EQ(binary.sd, 0.0);
  for (const std::string& l : zav_test::lines_of(d.read("gib.samples")))
    if (l.substr(8, 12) == "   2   2   2") {
      EXPECT_DOUBLE_EQ(std::stod(l.substr(20, 15)), 1.0) << l;
    }
  // Variances and covariances within three posterior standard deviations.
  for (const auto& [m, truth] : {std::pair{&g, s.G}, std::pair{&e, s.R}})
    for (const auto& [key, x] : *m) {
      if (x.sd == 0.0) continue;
      EXPECT_LT(std::fabs(x.mean - truth[key.first - 1][key.second - 1]), 3.0 * x.sd)
          << "matrix " << x.matrix << " (" << x.row << "," << x.col << ") mean " << x.mean << " sd "
          << x.sd;
    }

  // The liabilities of the last round (restart file) keep the sign of the
  // observed outcome.
  const std::size_t n = sim.animal.size();
  bool found = false;
  for (const std::string& rec : zav_test::sequential_records(d.read("gparlast"))) {
    if (rec.size() != 4 * n) continue;
    found = true;
    for (std::size_t i = 0; i < n; ++i) {
      float v = 0;
      std::memcpy(&v, rec.data() + 4 * i, 4);
      EXPECT_EQ(v > 0.0f, y2[i] == "1") << "record " << i + 1 << " liability " << v;
    }
  }
  EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(QornLatentTraits, GaussianAndBinary, ::testing::Values(4242u, 977u));

// The model and data of a latent-trait chain, with the given option lines.
using ModelWriter = void (*)(const ScratchDir&, const std::string& options);

// A Gaussian trait shifted by `shift` in the records whose mixture
// indicator (trait 2, 1 in 30 % of the records) is 1.
Simulated mixture_data(const ScratchDir& d, double shift, int n = 1400) {
  const TwoTraits s{{{1.0, 0.0}, {0.0, 0.5}}, {{1.0, 0.0}, {0.0, 1.0}}};
  const Simulated sim = simulate(d, s, 12, n);
  std::mt19937_64 gen(3);
  std::bernoulli_distribution in1(0.3);
  std::ostringstream data;
  for (std::size_t i = 0; i < sim.animal.size(); ++i) {
    const int z = in1(gen) ? 1 : 0;
    data << sim.animal[i] << ' ' << sim.herd[i] << ' ' << 0 << ' ' << sim.y[i][0] + shift * z << ' '
         << z << '\n';
  }
  d.write("data.txt", data.str());
  return sim;
}

void mixture_model(const ScratchDir& d, const std::string& options) {
  mixture_data(d, 3.0);
  d.write("model.dir",
          "$COMMENT\nMixture\n$ANALYSE 2 0 0 0\n$DATA ASCII (3,2,-999) data.txt\n$VARIABLE\nanimal "
          "herd code\ny z\n$MODEL\n2 1 0 0 1\n1 0 2 2 1\n2 0 1 2\n1 1\n0\n1 2\n0\n0\n$MIXTURE 2\n"
          "$VAR_STR 1 PED 2 ASCII ped.txt\n$PRIOR\n1 1 1 0.5\n2 1 1 1.0\n2 2 1 0.0\n2 2 2 1.0\n" +
              options);
}

void categorical_model(const ScratchDir& d, const std::string& options) {
  const TwoTraits s{{{1.0, 0.3}, {0.3, 0.4}}, {{1.5, 0.3}, {0.3, 1.0}}};
  const Simulated sim = simulate(d, s, 31);
  std::vector<std::string> y2;
  for (const auto& y : sim.y)
    y2.push_back(y[1] < -0.5 ? "1" : y[1] < 0.2 ? "2" : y[1] < 0.9 ? "3" : "4");
  write_data(d, sim, y2, {});
  d.write("model.dir", two_trait_model("2 1 0 1 0", "", 1.0) + options);
}

TEST(QornLatentTraits, CategoricalThresholdsOneAndLastStayFixed) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  categorical_model(d, qorn_lines(20, 60));
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.out.find("Posterior mean and Std of thresholds"), std::string::npos);
  int lines = 0;
  double lo = 1e9, hi = -1e9;
  for (const std::string& l : zav_test::lines_of(d.read("threshold"))) {
    std::istringstream in(l);
    int round = 0, trait = 0, j = 0;
    double thr = 0;
    in >> round >> trait >> j >> thr;
    ++lines;
    EXPECT_EQ(trait, 2);
    if (j == 1) {
      EXPECT_EQ(thr, 0.0);
    }
    if (j == 3) {
      EXPECT_EQ(thr, 1.0);
    }
    if (j == 2) {
      EXPECT_GT(thr, 0.0);
      EXPECT_LT(thr, 1.0);
      lo = std::min(lo, thr);
      hi = std::max(hi, thr);
    }
  }
  EXPECT_EQ(lines, 3 * 60);
  EXPECT_LT(lo, hi);  // the middle threshold is drawn
}

TEST(QornLatentTraits, CategoriesWithAGapAreRefused) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  const TwoTraits s{{{1.0, 0.3}, {0.3, 0.4}}, {{1.5, 0.3}, {0.3, 1.0}}};
  const Simulated sim = simulate(d, s, 5);
  std::vector<std::string> y2;
  for (const auto& y : sim.y) y2.push_back(y[1] < -0.3 ? "1" : y[1] < 0.4 ? "2" : "4");
  write_data(d, sim, y2, {});
  d.write("model.dir", two_trait_model("2 1 0 1 0", "", 1.0) + qorn_lines(0, 5));
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  EXPECT_EQ(r.exit_status, 16);
  EXPECT_NE(r.out.find("Fail in category code for trait"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Categories should be coded as 1, 2, ..., n"), std::string::npos);
  EXPECT_NE(r.out.find("Each category should have at least one record"), std::string::npos);
}

// A category code far above the number of records: some category must be
// empty, found before the thresholds are sized by the code.
TEST(QornLatentTraits, CategoryCodeAboveTheRecordsIsRefusedBeforeAnythingIsSized) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  const TwoTraits s{{{1.0, 0.3}, {0.3, 0.4}}, {{1.5, 0.3}, {0.3, 1.0}}};
  const Simulated sim = simulate(d, s, 5, 400);
  std::vector<std::string> y2;
  for (const auto& y : sim.y) y2.push_back(y[1] < -0.3 ? "1" : y[1] < 0.4 ? "2" : "3");
  y2[7] = "1000000000";
  write_data(d, sim, y2, {});
  d.write("model.dir", two_trait_model("2 1 0 1 0", "", 1.0) + qorn_lines(0, 5));
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  zav_test::RunOptions o;
  o.address_space_limit = 2LL << 30;
  const zav_test::RunResult r = zav_test::run_program("QORN", d, "", o);
  EXPECT_EQ(r.exit_status, 16);
  EXPECT_NE(r.out.find("Fail in category code for trait"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Each category should have at least one record"), std::string::npos);
}

TEST(QornLatentTraits, CensoredTraitRunsAndWritesItsFiles) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  const TwoTraits s{{{1.0, 0.3}, {0.3, 0.4}}, {{1.5, 0.3}, {0.3, 1.0}}};
  const Simulated sim = simulate(d, s, 8);
  // Trait 1 right-censored at 13.5: the record holds the bound and code 1.
  Simulated cut = sim;
  std::vector<int> code;
  std::vector<std::string> y2;
  for (auto& y : cut.y) {
    code.push_back(y[0] > 13.5 ? 1 : 0);
    if (y[0] > 13.5) y[0] = 13.5;
    y2.push_back(std::to_string(y[1]));
  }
  write_data(d, cut, y2, code);
  d.write("model.dir", two_trait_model("2 1 1 0 0", "$CENS 1 CENS=3\n", 1.0) + qorn_lines(20, 60));
  // Trait 1 is the Gaussian one, the censored trait comes second.
  std::string text = d.read("model.dir");
  text.replace(text.find("$CENS 1"), 7, "$CENS 2");
  d.write("model.dir", text);
  std::ostringstream data;
  for (std::size_t i = 0; i < cut.animal.size(); ++i)
    data << cut.animal[i] << ' ' << cut.herd[i] << ' ' << code[i] << ' ' << sim.y[i][1] << ' '
         << cut.y[i][0] << '\n';
  d.write("data.txt", data.str());
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  for (const char* f : {"gparout", "PAROUT", "gib.samples", "gibsol", "lastsol", "gparlast"})
    EXPECT_TRUE(d.exists(f)) << f;
  EXPECT_EQ(gparout(d).size(), 6u);
}

TEST(QornLatentTraits, MixtureTraitRunsAndWritesItsFiles) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  // Trait 2 is the mixture indicator; trait 1 has it as a covariable.
  mixture_model(d, qorn_lines(20, 60));
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  for (const char* f : {"mix_pi", "taupostmean", "mixz_last", "gparout"})
    EXPECT_TRUE(d.exists(f)) << f;
  EXPECT_EQ(zav_test::lines_of(d.read("mix_pi")).size(), 60u);
  const std::vector<std::string> last = zav_test::lines_of(d.read("mixz_last"));
  ASSERT_EQ(last.size(), zav_test::lines_of(d.read("data.txt")).size());
  // Position, two probabilities, two indicators, two values.
  std::istringstream in(last[0]);
  std::vector<double> items;
  for (double x; in >> x;) items.push_back(x);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_GE(items[2], 0.0);
  EXPECT_LE(items[2], 1.0);
  EXPECT_EQ(items[4] == 1.0, items[6] > 0.0);  // the indicator follows its liability's side
  EXPECT_NE(r.out.find("Posterior mean and standard error of for mixing proportion"),
            std::string::npos);

  // A second run in the same folder writes mixz_last again.
  const zav_test::RunResult again = run("QORN", d);
  EXPECT_EQ(again.exit_status, 0) << again.out;
}

// The mixture model's end files under file-size limits that cut one of
// them: each of taupostmean and mixz_last is either whole (that of a run
// without a limit) or gone and named in the listing and the run log, and
// the run ends with 16.
TEST(QornLatentTraits, MixtureEndFilesUnderAFileSizeLimitAreWholeOrNamed) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir free_run;
  mixture_model(free_run, qorn_lines(20, 60));
  ASSERT_EQ(run("ZAV1", free_run, "model.dir").exit_status, 0);
  ASSERT_EQ(run("QORN", free_run).exit_status, 0);
  const char* const files[] = {"taupostmean", "mixz_last"};
  for (const char* cut : files) {
    const auto size = static_cast<long long>(std::filesystem::file_size(free_run.path() / cut));
    ScratchDir d;
    mixture_model(d, qorn_lines(20, 60));
    ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
    zav_test::RunOptions o;
    o.file_size_limit = size / 2;
    const zav_test::RunResult r = zav_test::run_program("QORN", d, "", o);
    EXPECT_EQ(r.exit_status, 16) << cut;
    const std::string log = d.read("QORN.log");
    for (const char* f : files) {
      const std::string error = std::string("ERROR - writing file ") + f;
      if (d.exists(f)) {
        EXPECT_TRUE(d.read(f) == free_run.read(f)) << "limit cutting " << cut << ": " << f;
      } else {
        EXPECT_NE(r.out.find(error), std::string::npos) << cut << ": " << f << "\n" << r.out;
        EXPECT_NE(log.find(error), std::string::npos) << cut << ": " << f << "\n" << log;
      }
    }
    EXPECT_FALSE(d.exists(cut)) << "a file longer than the limit cannot be whole";
  }
}

// Under analysis type 5 every enumerated model's chain ends with its block
// of membership probabilities in taupostmean, one line per record each.
TEST(QornLatentTraits, EnumerationKeepsEveryModelsMembershipBlock) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  const Simulated sim = mixture_data(d, 3.0, 500);
  // Animal on both traits: the enumeration starts from the model with one
  // of its two covariance components and visits the two models in turn.
  d.write("model.dir",
          "$COMMENT\nMixture\n$ANALYSE 2 0 0 0\n$DATA ASCII (3,2,-999) data.txt\n$VARIABLE\nanimal "
          "herd code\n"
          "y z\n$MODEL\n2 1 0 0 1\n1 0 2 2 1\n2 0 2 2 1\n1 1\n1 1\n1 2\n0\n0\n$MIXTURE 2\n"
          "$VAR_STR 1 PED 2 ASCII ped.txt\n$PRIOR\n1 1 1 0.5\n1 2 1 0.0\n1 2 2 0.5\n2 1 1 1.0\n"
          "2 2 1 0.0\n2 2 2 1.0\n$QORN\n5 0\n1234 5678\n5 20 1\n1 5\n2 5\n");
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  std::size_t models = 0;
  for (std::size_t p = r.out.find("DIC per trait"); p != std::string::npos;
       p = r.out.find("DIC per trait", p + 1))
    ++models;
  ASSERT_EQ(models, 2u);
  // py holds the 20 rounds of the last chain, in the model with both
  // components.
  const std::vector<std::string> py = zav_test::lines_of(d.read("py"));
  ASSERT_EQ(py.size(), 20u);
  for (std::size_t i = 0; i < py.size(); ++i) {
    std::istringstream in(py[i]);
    int round = 0, m1 = 0, m2 = 0;
    in >> round >> m1 >> m2;
    EXPECT_EQ(round, static_cast<int>(i) + 6) << py[i];
    EXPECT_EQ(m1, 2) << py[i];
    EXPECT_EQ(m2, 2) << py[i];
  }
  const std::vector<std::string> tau = zav_test::lines_of(d.read("taupostmean"));
  ASSERT_EQ(tau.size(), models * sim.animal.size());
  // Each line: mean and SD of the membership probability of the one
  // mixture trait.
  for (std::size_t i = 0; i < tau.size(); i += sim.animal.size() - 1) {
    std::istringstream in(tau[i]);
    double mean = -1, sd = -1;
    in >> mean >> sd;
    EXPECT_GE(mean, 0.0) << tau[i];
    EXPECT_LE(mean, 1.0) << tau[i];
    EXPECT_GE(sd, 0.0) << tau[i];
  }
}

// Records of the second component lie below the first: the mixture
// distance (the regression on the indicator, equation 1) is pulled below 0,
// and the guard draws it again until it is positive, counting the round.
TEST(QornLatentTraits, MixtureDistanceStaysPositiveUnderLabelSwitching) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  const Simulated sim = mixture_data(d, -3.0);
  d.write("model.dir",
          "$COMMENT\nMixture\n$ANALYSE 2 0 0 0\n$DATA ASCII (3,2,-999) data.txt\n$VARIABLE\nanimal "
          "herd code\n"
          "y z\n$MODEL\n2 1 0 0 1\n1 0 2 2 1\n2 0 1 2\n1 1\n0\n1 2\n0\n0\n$MIXTURE 2\n"
          "$VAR_STR 1 PED 2 ASCII ped.txt\n$PRIOR\n1 1 1 0.5\n2 1 1 1.0\n2 2 1 0.0\n2 2 2 1.0\n" +
              qorn_lines(20, 60));
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.out.find("No of times that label switching occure (sampling)."), std::string::npos)
      << r.out;
  // gibsol: the regression's line (kind 1, equation 1) has a positive mean.
  bool found = false;
  for (const std::string& line : zav_test::lines_of(d.read("gibsol"))) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    if (v.size() == 9 && v[0] == 1.0 && v[6] == 1.0) {
      found = true;
      EXPECT_GT(v[7], 0.0) << line;
    }
  }
  EXPECT_TRUE(found);
}

// A cure model: every animal 201..1400 is a subject followed over one to
// five periods; it is susceptible with probability Phi(herd effect + a8),
// and a susceptible subject has its event in a period with probability
// Phi(herd effect + a7), which ends its sequence. The event trait (type 7)
// is recorded in every period, the susceptibility trait (type 8) only in a
// subject's last record.
struct CureData {
  std::vector<int> subject, herd, seq;
  std::vector<int> event;       // per record
  std::vector<double> suscept;  // per record; -999 (missing) except the last
  double s7[5], s8[5];          // true herd effects of the two traits
};

CureData simulate_cure(const ScratchDir& dir, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_int_distribution<int> parent(1, 200), periods(1, 5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto Phi = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  CureData c{};
  for (int h = 0; h < 5; ++h) {
    c.s7[h] = -0.6 + 0.15 * h;
    c.s8[h] = -0.1 + 0.2 * h;
  }
  const double sd_a = std::sqrt(0.2);
  std::vector<std::array<double, 2>> a(1401);
  std::ostringstream ped;
  for (int i = 1; i <= 1400; ++i) {
    int sire = 0, dam = 0;
    double f = 1.0;
    if (i > 200) {
      sire = parent(gen);
      do dam = parent(gen);
      while (dam == sire);
      f = std::sqrt(0.5);
    }
    for (int t = 0; t < 2; ++t)
      a[i][t] = (i > 200 ? 0.5 * (a[sire][t] + a[dam][t]) : 0.0) + f * sd_a * z(gen);
    ped << i << ' ' << sire << ' ' << dam << ' ' << (i > 200 ? 2 : 1) << '\n';
    if (i <= 200) continue;
    const int h = 1 + i % 5;
    const bool susceptible = u(gen) < Phi(c.s8[h - 1] + a[i][1]);
    const int L = periods(gen);
    bool any = false;
    for (int p = 1; p <= L && !any; ++p) {
      any = susceptible && u(gen) < Phi(c.s7[h - 1] + a[i][0]);
      c.subject.push_back(i);
      c.herd.push_back(h);
      c.seq.push_back(p);
      c.event.push_back(any ? 1 : 0);
      c.suscept.push_back(-999.0);
    }
    c.suscept.back() = any ? 1.0 : 0.0;
  }
  dir.write("ped.txt", ped.str());
  std::ostringstream data;
  for (std::size_t r = 0; r < c.subject.size(); ++r)
    data << c.subject[r] << ' ' << c.herd[r] << ' ' << c.subject[r] << ' ' << c.seq[r] << ' '
         << c.event[r] << ' ' << c.suscept[r] << '\n';
  dir.write("data.txt", data.str());
  return c;
}

TEST(QornLatentTraits, CureModelKeepsTheStatesOfItsSubjects) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  const CureData c = simulate_cure(d, 2718);
  const int burnin = 100, rounds = 300;
  d.write("model.dir",
          "$COMMENT\nCure model\n$ANALYSE 2 0 0 0\n$DATA ASCII (4,2,-999) data.txt\n$VARIABLE\n"
          "animal herd subject seq\nevent suscept\n$MODEL\n2 0 0 0 2\n1 0 2 2 1\n2 0 2 2 1\n1 1\n"
          "1 1\n0\n0\n0\n$CURE 1 2 3 4\n$VAR_STR 1 PED 2 ASCII ped.txt\n$PRIOR\n1 1 1 0.2\n"
          "1 2 1 0.0\n1 2 2 0.2\n2 1 1 1.0\n2 2 1 0.0\n2 2 2 1.0\n" +
              qorn_lines(burnin, rounds));
  const zav_test::RunResult z = run("ZAV1", d, "model.dir");
  ASSERT_EQ(z.exit_status, 0) << z.out;
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  for (const char* f : {"mix_pi", "mixz_last", "gparout", "gibsol", "lastsol", "gparlast"})
    EXPECT_TRUE(d.exists(f)) << f;

  // Both residual variances are 1 and their covariance 0 in every draw.
  for (const ParElement& x : gparout(d))
    if (x.matrix == 2) {
      EXPECT_EQ(x.mean, x.row == x.col ? 1.0 : 0.0) << x.row << "," << x.col;
      EXPECT_EQ(x.sd, 0.0) << x.row << "," << x.col;
    }

  // The states of the last round, record by record: position, the two
  // shares of rounds in state 1, the two indicators, the two liabilities.
  const std::vector<std::string> last = zav_test::lines_of(d.read("mixz_last"));
  const std::size_t n = c.subject.size();
  ASSERT_EQ(last.size(), n);
  std::vector<std::array<double, 7>> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::istringstream in(last[i]);
    for (double& x : v[i]) in >> x;
    ASSERT_TRUE(in) << last[i];
    EXPECT_EQ(v[i][0], static_cast<double>(i + 1));
  }
  int subjects = 0, with_event = 0, cured = 0, cured_positive = 0;
  for (std::size_t end = 0; end < n; ++end) {
    if (end + 1 < n && c.subject[end + 1] == c.subject[end]) continue;
    std::size_t first = end;
    while (first > 0 && c.subject[first - 1] == c.subject[end]) --first;
    ++subjects;
    const bool any = c.event[end] == 1;
    with_event += any ? 1 : 0;
    const double susceptibility = v[end][6];
    // The susceptibility liability sits on the last record; the indicator
    // follows its side.
    EXPECT_EQ(v[end][4], susceptibility > 0.0 ? 1.0 : 0.0) << "record " << end + 1;
    // A subject with an event is susceptible, in every stored round: its
    // event record is always in state 1, the records before it never.
    if (any) {
      EXPECT_GT(susceptibility, 0.0) << "subject " << c.subject[end];
      EXPECT_EQ(v[end][2], 1.0) << "record " << end + 1;
      for (std::size_t s = first; s <= end; ++s)
        EXPECT_EQ(v[s][1], s == end ? 1.0 : 0.0) << "record " << s + 1;
    }
    for (std::size_t s = first; s <= end; ++s) {
      EXPECT_EQ(v[s][3], v[s][5] > 0.0 ? 1.0 : 0.0) << "record " << s + 1;
      if (susceptibility > 0.0) {
        // At risk: the event liability is on the side of the observed outcome.
        EXPECT_EQ(v[s][5] > 0.0, c.event[s] == 1) << "record " << s + 1 << " " << v[s][5];
      } else {
        ++cured;
        cured_positive += v[s][5] > 0.0 ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(subjects, 1200);
  // The event liabilities of cured subjects are drawn without truncation.
  EXPECT_GT(cured, 100);
  EXPECT_GT(cured_positive, 0);
  EXPECT_LT(cured_positive, cured);

  // Shares of the round: every subject with an event counts as susceptible.
  const std::vector<std::string> pi = zav_test::lines_of(d.read("mix_pi"));
  ASSERT_EQ(pi.size(), static_cast<std::size_t>(rounds));
  for (const std::string& l : pi) {
    std::istringstream in(l);
    double round = 0, p1 = 0, p2 = 0;
    in >> round >> p1 >> p2;
    EXPECT_GE(p2, static_cast<double>(with_event) / subjects - 1e-12) << l;
    EXPECT_LE(p2, 1.0) << l;
  }

  // The herd effects of both traits (the first equations, trait by trait)
  // are recovered.
  const std::vector<std::pair<double, double>> sol = solution_means(d, "gibsol");
  ASSERT_GE(sol.size(), 10u);
  for (int t = 0; t < 2; ++t)
    for (int h = 0; h < 5; ++h) {
      const auto [mean, sd] = sol[static_cast<std::size_t>(5 * t + h)];
      const double truth = t == 0 ? c.s7[h] : c.s8[h];
      EXPECT_LT(std::fabs(mean - truth), 3.0 * sd)
          << "herd " << h + 1 << " trait " << t + 1 << " mean " << mean << " sd " << sd;
    }
}

TEST(QornLatentTraits, ProgenyTraitDeviationsAppear) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir d;
  const TwoTraits s{{{1.0, 0.4}, {0.4, 0.8}}, {{2.0, 0.6}, {0.6, 1.5}}};
  const Simulated sim = simulate(d, s, 40);
  std::vector<std::string> y2;
  for (const auto& y : sim.y) y2.push_back(std::to_string(y[1]));
  write_data(d, sim, y2, {});
  d.write("model.dir",
          two_trait_model("2 2 0 0 0", "$TD_PTD 1 AM 10 2\n", 1.0) + qorn_lines(10, 30));
  ASSERT_EQ(run("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.out.find("Trait deviations are not available"), std::string::npos);
  ASSERT_TRUE(d.exists("gib.td_ptd"));
  for (const char* f : {"PTD20", "PTD30", "PTD40"}) EXPECT_TRUE(d.exists(f)) << f;
  EXPECT_FALSE(d.exists("PTD15"));
  // Founders (1..200) have progeny and no records: their lines carry a
  // progeny count and a progeny trait deviation.
  int parents = 0;
  for (const std::string& l : zav_test::lines_of(d.read("gib.td_ptd"))) {
    std::istringstream in(l);
    long code = 0;
    int trait = 0, n_td = 0, n_ptd = 0;
    double td = 0, se = 0, ptd = 0, se_ptd = 0;
    in >> code >> trait >> n_td >> td >> se >> n_ptd >> ptd >> se_ptd;
    if (code <= 200) {
      ++parents;
      EXPECT_GT(n_ptd, 0) << l;
      EXPECT_NE(ptd, 0.0) << l;
    }
  }
  EXPECT_EQ(parents, 400);  // 200 sires and dams, two traits
}

}  // namespace

namespace {

// The lines of a per-round file (gib.samples, py, mix_pi) of rounds above
// `from`; the round is the first item of a line.
std::string lines_after(const std::string& text, int from) {
  std::string out;
  for (const std::string& l : zav_test::lines_of(text)) {
    std::istringstream in(l);
    int round = 0;
    in >> round;
    if (round > from) out += l + "\n";
  }
  return out;
}

// A Gaussian trait and a right-censored one (censored above 13.5), the
// Gaussian one missing in every fifth record.
void censored_model(const ScratchDir& d, const std::string& options) {
  const TwoTraits s{{{1.0, 0.3}, {0.3, 0.4}}, {{1.5, 0.3}, {0.3, 1.0}}};
  const Simulated sim = simulate(d, s, 8);
  std::ostringstream data;
  for (std::size_t i = 0; i < sim.animal.size(); ++i) {
    const double y = sim.y[i][0];
    data << sim.animal[i] << ' ' << sim.herd[i] << ' ' << (y > 13.5 ? 1 : 0) << ' '
         << (i % 5 == 0 ? std::string("-999") : std::to_string(sim.y[i][1])) << ' '
         << std::min(y, 13.5) << '\n';
  }
  d.write("data.txt", data.str());
  std::string text = two_trait_model("2 1 1 0 0", "$CENS 2 CENS=3\n", 1.0) + options;
  d.write("model.dir", text);
}

// A chain of 20 burn-in and 60 sampling rounds, and the same chain run for
// 30 and restarted from its restart files for 30 more: the rounds after the
// restart repeat those of the one chain digit for digit, in every per-round
// file that the model's chain writes.
struct ChainModel {
  const char* name;
  ModelWriter write;
  std::vector<const char*> files;
};
void PrintTo(const ChainModel& m, std::ostream* os) {
  *os << m.name;
}
class RestartedChain : public ::testing::TestWithParam<ChainModel> {};

TEST_P(RestartedChain, RepeatsTheOneChain) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  const ModelWriter write = GetParam().write;
  ScratchDir one, two;
  write(one, qorn_lines(20, 60));
  write(two, qorn_lines(20, 30));
  for (const ScratchDir* d : {&one, &two}) {
    const zav_test::RunResult z = run("ZAV1", *d, "model.dir");
    ASSERT_EQ(z.exit_status, 0) << z.out;
    const zav_test::RunResult r = run("QORN", *d);
    ASSERT_EQ(r.exit_status, 0) << r.out;
  }
  std::filesystem::copy_file(two / "lastsol", two / "oldsol");
  std::filesystem::copy_file(two / "gparlast", two / "r_parm");
  const zav_test::RunResult r = run("QORN", two);
  ASSERT_EQ(r.exit_status, 0) << r.out;
  EXPECT_NE(r.out.find("Restart will take up the random sequence"), std::string::npos);
  for (const char* f : GetParam().files) {
    ASSERT_TRUE(one.exists(f)) << f;
    const std::vector<std::string> a = zav_test::lines_of(lines_after(one.read(f), 50)),
                                   b = zav_test::lines_of(two.read(f));
    EXPECT_FALSE(a.empty()) << f;
    ASSERT_EQ(a.size(), b.size()) << f;
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << f << " line " << i + 1;
  }
  EXPECT_EQ(one.read("gparlast"), two.read("gparlast"));
}

INSTANTIATE_TEST_SUITE_P(
    QornLatentTraits, RestartedChain,
    ::testing::Values(ChainModel{"mixture", mixture_model, {"gib.samples", "py", "mix_pi"}},
                      ChainModel{
                          "categorical", categorical_model, {"gib.samples", "py", "threshold"}},
                      ChainModel{"censored", censored_model, {"gib.samples", "py"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// 300 unrelated animals; the mixture indicator starts at 1 in 5 % of the
// records, and the records carry no mixture effect: component 1 has no
// records after round 3, and the block of its effect cannot be factorised.
// With `grouped`, the indicator starts at 1 in 4 % of the records and each
// component has a residual matrix of its own (the residual groups follow
// the component of every record) under a flat prior: in round 865 the group
// of component 1 holds too few records for the draw of its residual matrix,
// which stops the run inside the round, after its solutions are drawn.
void emptying_mixture(const ScratchDir& d, int rounds, bool grouped = false) {
  std::mt19937_64 gen(4);
  std::normal_distribution<double> z(0.0, 1.0);
  std::bernoulli_distribution in1(grouped ? 0.04 : 0.05);
  std::ostringstream ped, data;
  for (int i = 1; i <= 300; ++i) {
    ped << i << " 0 0 1\n";
    const double y = 10.0 + z(gen);
    const int c = in1(gen) ? 1 : 0;
    data << i << ' ' << 1 + i % 5 << ' ' << (grouped ? 1 + c : 0) << ' ' << y << ' ' << c << '\n';
  }
  d.write("ped.txt", ped.str());
  d.write("data.txt", data.str());
  const std::string residual = grouped ? "$VAR_STR 2 GROUP 3\n$PRIOR\n1 1 1 0.5\n2 1 1 1.0 1\n"
                                         "2 2 1 0.0 1\n2 2 2 1.0 1\n2 1 1 1.0 2\n2 2 1 0.0 2\n"
                                         "2 2 2 1.0 2\n"
                                       : "$PRIOR\n1 1 1 0.5\n2 1 1 1.0\n2 2 1 0.0\n2 2 2 1.0\n";
  d.write("model.dir",
          "$COMMENT\nMixture\n$ANALYSE 2 0 0 0\n$DATA ASCII (3,2,-999) data.txt\n$VARIABLE\nanimal "
          "herd code\ny z\n$MODEL\n2 1 0 0 1\n1 0 2 2 1\n2 0 1 2\n1 1\n0\n1 2\n0\n0\n$MIXTURE 2\n"
          "$VAR_STR 1 PED 2 ASCII ped.txt\n" +
              residual + qorn_lines(0, rounds));
}

// The files of a stopped chain are those of a chain of its completed rounds.
void expect_files_of_completed_rounds(const ScratchDir& failed, int last, bool grouped,
                                      const std::vector<std::string>& files) {
  ScratchDir done;
  emptying_mixture(done, last, grouped);
  ASSERT_EQ(run("ZAV1", done, "model.dir").exit_status, 0);
  const zav_test::RunResult ok = run("QORN", done);
  ASSERT_EQ(ok.exit_status, 0) << ok.out;
  for (const std::string& f : files) {
    ASSERT_TRUE(failed.exists(f)) << f;
    EXPECT_EQ(failed.read(f), done.read(f)) << f;
  }
}

// The failed block ends the run with exit 27 and names the empty component;
// the results and restart files are those of a chain that ends with the
// last completed round.
TEST(QornLatentTraits, MixtureComponentWithoutRecordsKeepsTheCompletedRounds) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir failed;
  emptying_mixture(failed, 1000);
  ASSERT_EQ(run("ZAV1", failed, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", failed);
  ASSERT_EQ(r.exit_status, 27) << r.out;
  EXPECT_NE(r.out.find("potrf info="), std::string::npos) << r.out;
  const std::string cause = "Mixture component 1 of trait 1 has no records after round ";
  const std::size_t at = r.out.find(cause);
  ASSERT_NE(at, std::string::npos) << r.out;
  const int last = std::stoi(r.out.substr(at + cause.size()));
  ASSERT_EQ(last, 3);
  EXPECT_NE(r.out.find("The results and restart files of rounds 1 to " + std::to_string(last) +
                       " are written"),
            std::string::npos);
  EXPECT_EQ(failed.read("status").find("concluded"), std::string::npos);
  expect_files_of_completed_rounds(
      failed, last, false,
      {"lastsol", "gparlast", "gibsol", "gparout", "solpostmean", "mixz_last"});
  // The restart from those files stops in its first round with the same
  // cause named.
  std::filesystem::copy_file(failed / "lastsol", failed / "oldsol");
  std::filesystem::copy_file(failed / "gparlast", failed / "r_parm");
  const zav_test::RunResult again = run("QORN", failed);
  ASSERT_EQ(again.exit_status, 27) << again.out;
  EXPECT_NE(again.out.find("Restart from round"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find(cause + std::to_string(last)), std::string::npos) << again.out;
}

// A stop in the draw of the residual matrices keeps the completed rounds:
// every result, restart and sample file is that of a chain that ends with
// the last completed round (the py line of the stopped round is not
// written), and the group without records is named.
TEST(QornLatentTraits, StopInTheCovarianceDrawKeepsTheCompletedRounds) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir failed;
  emptying_mixture(failed, 1000, true);
  ASSERT_EQ(run("ZAV1", failed, "model.dir").exit_status, 0);
  const zav_test::RunResult r = run("QORN", failed);
  ASSERT_EQ(r.exit_status, 16) << r.out;
  EXPECT_NE(r.out.find("ERROR - degrees of freedom of the draw of co-variance matrix"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("residual group 1 has 3 records"), std::string::npos) << r.out;
  const std::string kept = "The results and restart files of rounds 1 to ";
  const std::size_t at = r.out.find(kept);
  ASSERT_NE(at, std::string::npos) << r.out;
  const int last = std::stoi(r.out.substr(at + kept.size()));
  ASSERT_EQ(last, 864);
  // The status file, written over in place every round, holds the one line
  // of the stopped round.
  const std::vector<std::string> status = zav_test::lines_of(failed.read("status"));
  ASSERT_EQ(status.size(), 1u);
  std::istringstream line(status[0]);
  std::string w1, w2, w3;
  int round = 0;
  line >> w1 >> w2 >> w3 >> round;
  EXPECT_EQ(w1 + " " + w2 + " " + w3, "Current round is");
  EXPECT_EQ(round, 865);
  expect_files_of_completed_rounds(
      failed, last, true,
      {"lastsol", "gparlast", "gibsol", "gparout", "solpostmean", "mixz_last", "taupostmean",
       "PAROUT", "py", "gib.samples", "mix_pi"});
}

}  // namespace

namespace {

// The restart files of a chain with a categorical trait are not those of a
// model with two Gaussian traits on the same data, although both have as
// many equations: the restart is refused, naming r_parm, before a round.
TEST(QornLatentTraits, RestartFilesOfAnotherKindOfTraitAreRefused) {
  if (!programs_built()) GTEST_SKIP() << "programs not built";
  ScratchDir cat, gauss;
  categorical_model(cat, qorn_lines(5, 10));
  categorical_model(gauss, qorn_lines(5, 10));
  gauss.write("model.dir", two_trait_model("2 2 0 0 0", "", 1.0) + qorn_lines(5, 10));
  for (const ScratchDir* d : {&cat, &gauss}) {
    ASSERT_EQ(run("ZAV1", *d, "model.dir").exit_status, 0);
    ASSERT_EQ(run("QORN", *d).exit_status, 0);
  }
  ASSERT_EQ(zav_test::lines_of(cat.read("gibsol")).size(),
            zav_test::lines_of(gauss.read("gibsol")).size());
  std::filesystem::copy_file(cat / "lastsol", gauss / "oldsol");
  std::filesystem::copy_file(cat / "gparlast", gauss / "r_parm");
  const zav_test::RunResult r = run("QORN", gauss);
  EXPECT_EQ(r.exit_status, 16) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
  EXPECT_NE(r.out.find("r_parm is not a file of this model"), std::string::npos);
  // And a model's own restart files are taken.
  std::filesystem::copy_file(gauss / "lastsol", gauss / "oldsol",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(gauss / "gparlast", gauss / "r_parm",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(run("QORN", gauss).exit_status, 0);
}

}  // namespace
