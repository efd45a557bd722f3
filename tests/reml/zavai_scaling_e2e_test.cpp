// ZAV1 with scaling option 1 divides the prior matrices and the data by the
// prior residual standard deviations and lists the scaled matrices; ZAVAI
// estimates on that scale and reports on the original one. The estimates
// must equal those of the same model run without scaling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "reml/reml_reference.h"
#include "test_util.h"

namespace {

using zav_test::ScratchDir;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAVAI"});
}

// Two traits on every record, a random group effect with a 2 x 2 matrix and
// a full residual matrix; the traits' scales differ by a factor of about 3.
std::string two_trait_data() {
  reml_ref::Rng rng(17);
  std::string data;
  char buf[96];
  for (int g = 1; g <= 15; ++g) {
    const double u1 = 2.0 * rng.normal(), u2 = 0.5 * u1 + 1.5 * rng.normal();
    for (int r = 0; r < 6; ++r) {
      const double e1 = 3.0 * rng.normal(), e2 = 0.4 * e1 + 5.0 * rng.normal();
      std::snprintf(buf, sizeof buf, "1 %d %.3f %.3f\n", g, 30.0 + u1 + e1, 100.0 + 3.0 * u2 + e2);
      data += buf;
    }
  }
  return data;
}

std::string directives(int scaling) {
  return "$COMMENT\ntwo traits, scaling " + std::to_string(scaling) + "\n$ANALYSE 1 31 " +
         std::to_string(scaling) +
         " 0\n$DATA ASCII (2,2,-999) data.txt\n$VARIABLE\nmu group\ny1 y2\n$MODEL\n2\n1 0 2 1 2\n2 "
         "0 2 1 2\n1 1\n"
         "1 1\n0\n0\n0\n$PRIOR\n1 1 1 2.0\n1 2 1 0.5\n1 2 2 10.0\n2 1 1 4.0\n2 2 1 1.0\n2 2 2 "
         "25.0\n";
}

struct Outcome {
  zav_test::RunResult zav1, zavai;
  std::vector<double> theta, parout;
};

Outcome run(const ScratchDir& dir, int scaling) {
  dir.write("data.txt", two_trait_data());
  dir.write("model.dir", directives(scaling));
  Outcome r;
  r.zav1 = zav_test::run_program("ZAV1", dir, "model.dir");
  if (r.zav1.exit_status != 0) return r;
  r.zavai = zav_test::run_program("ZAVAI", dir);
  const std::string llik = dir.read("LLIK");
  const std::size_t a = llik.find("Theta:"), b = llik.find("ASD:");
  if (a != std::string::npos && b != std::string::npos) {
    std::istringstream in(llik.substr(a + 6, b - a - 6));
    for (double x; in >> x;) r.theta.push_back(x);
  }
  for (const std::string& line : zav_test::lines_of(dir.read("PAROUT")))
    if (line.size() > 10) r.parout.push_back(std::stod(line.substr(10)));
  return r;
}

TEST(ZavaiScaling, EstimatesOnTheOriginalScaleEqualThoseOfTheUnscaledRun) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAVAI are not both built";
  ScratchDir plain_dir, scaled_dir;
  const Outcome plain = run(plain_dir, 0), scaled = run(scaled_dir, 1);
  ASSERT_EQ(plain.zav1.exit_status, 0) << plain.zav1.out;
  ASSERT_EQ(scaled.zav1.exit_status, 0) << scaled.zav1.out;
  ASSERT_EQ(plain.zavai.exit_status, 0) << plain.zavai.out;
  ASSERT_EQ(scaled.zavai.exit_status, 0) << scaled.zavai.out;

  // ZAV1 lists the priors, then the priors divided by SPRE(i) SPRE(j) with
  // SPRE = (2, 5): the residual becomes a correlation matrix.
  const std::string& lst = scaled.zav1.out;
  const std::size_t start = lst.find("Starting parameters for model");
  const std::size_t note = lst.find("Scaling by prior residual variances performed");
  const std::size_t heading = lst.find("Scaled parameters for model");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(note, std::string::npos);
  ASSERT_NE(heading, std::string::npos);
  EXPECT_LT(start, note);
  EXPECT_LT(note, heading);
  EXPECT_NE(lst.find("     2        0.5000000     10.0000000", start), std::string::npos);
  const std::string after = lst.substr(heading);
  EXPECT_NE(after.find("     1        0.5000000\n"), std::string::npos);
  EXPECT_NE(after.find("     2        0.0500000      0.4000000\n"), std::string::npos);
  EXPECT_NE(after.find("     2        0.1000000      1.0000000\n"), std::string::npos);
  EXPECT_EQ(plain.zav1.out.find("Scaled parameters for model"), std::string::npos);

  EXPECT_NE(scaled.zavai.out.find("FINAL PARAMETERS ESTIMATED ON THE ORIGINAL SCALE"),
            std::string::npos);
  ASSERT_EQ(plain.theta.size(), 6u);
  ASSERT_EQ(scaled.theta.size(), 6u);
  ASSERT_EQ(plain.parout.size(), 6u);
  ASSERT_EQ(scaled.parout.size(), 6u);
  for (std::size_t p = 0; p < 6; ++p) {
    // The scaled data are 4-byte reals of y / SPRE, so the two runs differ
    // in the last digits of the data only.
    const double tol = 1e-5 * (std::fabs(plain.theta[p]) + 1.0);
    EXPECT_NEAR(scaled.theta[p], plain.theta[p], tol) << "parameter " << p + 1;
    EXPECT_NEAR(scaled.parout[p], plain.parout[p], tol) << "PAROUT record " << p + 1;
  }
}

}  // namespace
