// The deviance and Pearson residuals of RESIDUAL and the Model Statistics
// of the listing for a $GLMM model, run end to end (ZAV1, then ZAV4 with
// $RESIDUAL ASCII) and checked against the binomial deviance and Pearson
// statistic computed here from the file's observations and means: the
// guide's binary probit example, and proportions of successes with their
// trial counts as weights (logit link, period fixed, herd random).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using zav_test::ScratchDir;

// The number after `label` on the listing.
double listed(const std::string& out, const std::string& label) {
  const std::size_t at = out.find(label);
  if (at == std::string::npos) return NAN;
  return std::stod(out.substr(at + label.size()));
}

std::vector<double> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// Proportions k/n of 8 herds in 4 periods, n from 5 to 25.
std::string proportions() {
  const int n[] = {24, 16, 5,  20, 11, 9, 25, 14, 7,  18, 22, 6,  13, 15, 10, 21,
                   8,  19, 12, 23, 17, 5, 9,  24, 16, 11, 6,  20, 14, 25, 18, 7};
  const int k[] = {8, 8, 1, 3, 9,  2, 4, 0, 5, 3, 6, 1, 2,  7, 0, 4,
                   6, 2, 3, 5, 12, 1, 0, 6, 9, 5, 2, 3, 10, 6, 4, 1};
  std::string text;
  for (int i = 0; i < 32; ++i) {
    std::ostringstream line;
    line.precision(9);
    line << i / 4 + 1 << " " << i % 4 + 1 << " " << static_cast<double>(k[i]) / n[i] << " " << n[i]
         << "\n";
    text += line.str();
  }
  return text;
}

const char* const kProportionModel =
    "$COMMENT\nbinomial proportions with trial counts\n$ANALYSE 11 21 0 0\n"
    "$DATA ASCII (2,2,-999) data.txt\n$VARIABLE\nherd period\ny n\n$MODEL\n1\n1 2 2 2 1\n"
    "1 1\n0\n0\n$GLMM 1 VARF=BINOMIAL LINK=LOGIT\n$GLMM_PRED 10 1e-10 30 1e-12\n"
    "$PRIOR\n1 1 1 0.4\n2 1 1 1.0\n$RESIDUAL ASCII\n";

// Each record of RESIDUAL (number, y, eta, mu, y - mu, deviance residual,
// Pearson residual, hat) against the binomial unit deviance at the file's
// mu times the record's trial count n (1 for a 0/1 trait): d =
// sign(y - mu) sqrt(n dev(y, mu)), p = (y - mu) sqrt(n / (mu (1 - mu))).
// The listing's Deviance and Pearson Chi-Square are their sums of squares.
TEST(GlmmStatistics, DevianceAndPearsonResidualsAreTheBinomialOnes) {
  if (!zav_test::programs_built({"ZAV1", "ZAV4"})) GTEST_SKIP() << "ZAV1 and ZAV4 not built";
  struct Case {
    const char* what;
    bool trials;
    int records;
  };
  for (const Case& c : {Case{"binary probit example", false, 600},
                        Case{"proportions with trial counts", true, 32}}) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::vector<double> n_of;
    if (c.trials) {
      dir.write("model.dir", kProportionModel);
      dir.write("data.txt", proportions());
      for (const double v : numbers(proportions())) n_of.push_back(v);
    } else {
      const std::filesystem::path ex = zav_test::data_file("../../examples/binary_trait");
      for (const auto& e : std::filesystem::directory_iterator(ex))
        std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
      dir.write("model.dir", dir.read("binary_glmm.dir") + "$RESIDUAL ASCII\n");
    }
    ASSERT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0);
    const zav_test::RunResult r = zav_test::run_program("ZAV4", dir);
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::vector<double> v = numbers(dir.read("RESIDUAL"));
    ASSERT_EQ(v.size(), 8u * c.records);
    double deviance = 0, pearson = 0;
    for (int i = 0; i < c.records; ++i) {
      const double* f = &v[8u * i];
      // The observation is a 4-byte real, printed to 9 digits.
      const double y = static_cast<float>(f[1]), eta = f[2], mu = f[3];
      // The data's 4th column (herd, period, y, n per line).
      const double n = c.trials ? n_of[4u * static_cast<std::size_t>(f[0] - 1) + 3] : 1.0;
      const double want_mu = c.trials ? 1 / (1 + std::exp(-eta)) : 0.5 * std::erfc(-eta / M_SQRT2);
      EXPECT_NEAR(mu, want_mu, 1e-9) << "record " << f[0];
      const double yc = y < 1e-10 ? 1e-10 : (std::fabs(y - 1) < 1e-10 ? 0.9999999999 : y);
      const double dev = 2 * (yc * std::log(yc / mu) + (1 - yc) * std::log((1 - yc) / (1 - mu)));
      const double d = (mu > yc ? -1 : 1) * std::sqrt(n * dev);
      const double p = (y - mu) * std::sqrt(n / (mu * (1 - mu)));
      EXPECT_NEAR(f[5], d, 1e-9 * (1 + std::fabs(d))) << "record " << f[0];
      EXPECT_NEAR(f[6], p, 1e-9 * (1 + std::fabs(p))) << "record " << f[0];
      deviance += d * d;
      pearson += p * p;
    }
    EXPECT_NEAR(listed(r.out, "Deviance ......................................"), deviance,
                1e-9 * deviance);
    EXPECT_NEAR(listed(r.out, "Pearson Chi-Square ............................"), pearson,
                1e-9 * pearson);
  }
}

}  // namespace
