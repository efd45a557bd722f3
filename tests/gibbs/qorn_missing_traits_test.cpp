// QORN on two traits with the second missing in most records, against an
// independent sampler of the same posterior. With one mean per trait and
// flat priors on the means and on R, and trait 1 observed everywhere, the
// posterior factorises into trait 1 (mean and variance) and the regression
// of trait 2 on trait 1 in the complete records, so it can be drawn
// directly, without a chain: with the uniform prior on (R11, R21, R22),
// whose Jacobian to (R11, b, R22.1) is R11,
//   R11 = SS1 / chi2(n - 5),  R22.1 = RSS / chi2(nc - 4),
//   b | R22.1 ~ N(b_hat, R22.1 / Sxx),  R21 = b R11,  R22 = R22.1 + b^2 R11.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "test_util.h"

namespace {

using zav_test::ScratchDir;

struct Moments {
  double mean = 0, sd = 0, se_sd = 0;  // se_sd: Monte Carlo error of sd (batch means)
};

// Moments of a chain's draws; the error of the sd from 50 batches.
Moments chain_moments(const std::vector<double>& v) {
  auto sd_of = [](const double* x, std::size_t n, double& mean) {
    double s = 0, q = 0;
    for (std::size_t i = 0; i < n; ++i) s += x[i];
    mean = s / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) q += (x[i] - mean) * (x[i] - mean);
    return std::sqrt(q / static_cast<double>(n - 1));
  };
  Moments m;
  m.sd = sd_of(v.data(), v.size(), m.mean);
  const std::size_t nb = 50, bs = v.size() / nb;
  double s = 0, q = 0, unused = 0;
  for (std::size_t b = 0; b < nb; ++b) {
    const double sd = sd_of(v.data() + b * bs, bs, unused);
    s += sd;
    q += sd * sd;
  }
  const double mb = s / nb;
  m.se_sd = std::sqrt((q / nb - mb * mb) / (nb - 1));
  return m;
}

TEST(QornMissingTraits, PosteriorSdsAgreeWithAnIndependentSampler) {
  if (!zav_test::programs_built({"ZAV1", "QORN"})) GTEST_SKIP() << "programs not built";
  // The chain rewrites its status file every round: on a disk those 200,000
  // rewrites take minutes, in memory seconds.
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  ScratchDir d;
  // 40 records, trait 2 missing in about 60 % of them; R with correlation 0.8.
  const int n = 40;
  std::mt19937_64 gen(3);
  std::normal_distribution<double> z(0.0, 1.0);
  std::bernoulli_distribution missing(0.6);
  std::vector<double> y1(n), y2(n);
  std::vector<bool> seen(n);
  std::ostringstream data;
  for (int i = 0; i < n; ++i) {
    const double z1 = z(gen), z2 = z(gen);
    y1[i] = 5.0 + z1;
    y2[i] = 3.0 + 0.8 * z1 + 0.6 * z2;
    seen[i] = !missing(gen);
    // The values as the data file holds them.
    std::ostringstream a, b;
    a.precision(7);
    b.precision(7);
    a << y1[i];
    b << y2[i];
    y1[i] = std::stod(a.str());
    y2[i] = std::stod(b.str());
    data << i + 1 << " 1 " << a.str() << ' ' << (seen[i] ? b.str() : "-999") << '\n';
  }
  d.write("data.txt", data.str());
  const int burnin = 100, rounds = 200000;
  d.write("model.dir",
          "$COMMENT\nTwo traits, one mean each\n$ANALYSE 2 0 0 0\n$DATA ASCII (2,2,-999) "
          "data.txt\n$VARIABLE\nid mu\ny1 y2\n$MODEL\n2 2 0 0 0\n1 0 1 2\n2 0 1 2\n0\n0\n0\n0\n"
          "0\n$PRIOR\n1 1 1 1.0\n1 2 1 0.1\n1 2 2 1.0\n$QORN\n3 0\n1234 5678\n" +
              std::to_string(burnin) + " " + std::to_string(rounds) + " 1\n1 0\n");
  ASSERT_EQ(zav_test::run_program("ZAV1", d, "model.dir").exit_status, 0);
  const zav_test::RunResult r = zav_test::run_program("QORN", d);
  ASSERT_EQ(r.exit_status, 0) << r.out;

  // The chain's draws of R21 and R22 (matrix 1: the residual).
  std::vector<double> r21, r22;
  for (const std::string& l : zav_test::lines_of(d.read("gib.samples"))) {
    const std::string key = l.substr(8, 12);
    if (key == "   1   2   1") r21.push_back(std::stod(l.substr(20, 15)));
    if (key == "   1   2   2") r22.push_back(std::stod(l.substr(20, 15)));
  }
  ASSERT_EQ(r22.size(), static_cast<std::size_t>(rounds));
  ASSERT_EQ(r21.size(), r22.size());

  // The independent sampler.
  double m1 = 0;
  for (const double v : y1) m1 += v;
  m1 /= n;
  double ss1 = 0;
  for (const double v : y1) ss1 += (v - m1) * (v - m1);
  int nc = 0;
  double mx = 0, my = 0;
  for (int i = 0; i < n; ++i)
    if (seen[i]) {
      ++nc;
      mx += y1[i];
      my += y2[i];
    }
  mx /= nc;
  my /= nc;
  double sxx = 0, sxy = 0;
  for (int i = 0; i < n; ++i)
    if (seen[i]) {
      sxx += (y1[i] - mx) * (y1[i] - mx);
      sxy += (y1[i] - mx) * (y2[i] - my);
    }
  const double bhat = sxy / sxx;
  double rss = 0;
  for (int i = 0; i < n; ++i)
    if (seen[i]) {
      const double e = y2[i] - my - bhat * (y1[i] - mx);
      rss += e * e;
    }
  std::mt19937_64 ref(11);
  std::chi_squared_distribution<double> c1(n - 5), c2(nc - 4);
  const int draws = 2000000;
  std::vector<double> ref21(draws), ref22(draws);
  for (int k = 0; k < draws; ++k) {
    const double s11 = ss1 / c1(ref), s = rss / c2(ref);
    const double b = bhat + std::sqrt(s / sxx) * z(ref);
    ref21[k] = b * s11;
    ref22[k] = s + b * b * s11;
  }
  for (const auto& [name, chain, iid] :
       {std::tuple{"R21", &r21, &ref21}, std::tuple{"R22", &r22, &ref22}}) {
    const Moments c = chain_moments(*chain), x = chain_moments(*iid);
    // The iid draws' own error is sd / sqrt(2 draws), far below the chain's.
    EXPECT_LT(std::fabs(c.sd - x.sd), 4.0 * c.se_sd)
        << name << ": sd " << c.sd << " (error " << c.se_sd << ") against " << x.sd;
    EXPECT_LT(std::fabs(c.mean - x.mean), 0.05 * x.sd)
        << name << ": mean " << c.mean << " against " << x.mean;
  }
}

}  // namespace
