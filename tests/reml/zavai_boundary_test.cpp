// ZAVAI on a valid model whose REML optimum lies on the boundary of the
// parameter space: 30 records of two traits on 40 animals, herd fixed and
// the animal random with a pedigree, starting genetic covariance 0. A dense
// maximisation finds -2logL 240.666977 at G = [21.30, 6.379; 6.379, 1.911],
// a genetic correlation of 1. Near it the AI steps leave the parameter
// space, the extrapolated EM steps overshoot it, and the sparse factors meet
// pivots that their tolerance rejects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"
#include "zavai_outputs.h"

namespace {

using zav_test::ScratchDir;

using zavai_test::file_text;
// The values of PAROUT in file order: G11, G21, G22, R11, R21, R22.
using zavai_test::parout_values;

std::string directives(int method) {
  return zavai_test::boundary_two_trait(method);
}

// Both 2 x 2 matrices positive semi-definite, within the 8 digits of PAROUT.
bool in_parameter_space(const std::vector<double>& p) {
  for (int m = 0; m < 2; ++m) {
    const double a = p[3 * m], b = p[3 * m + 1], c = p[3 * m + 2];
    if (!(a > 0.0 && c > 0.0 && b * b <= a * c * (1.0 + 1e-6))) return false;
  }
  return true;
}

TEST(ZavaiBoundary, NoMethodLeavesEstimatesOutsideTheParameterSpace) {
  if (!zav_test::programs_built({"ZAV1", "ZAVAI"})) GTEST_SKIP() << "ZAV1 and ZAVAI not built";
  const std::string fixture = zav_test::data_file("reml/boundary_two_trait/");
  for (int method : {1, 4, 11, 21, 31, 33, 41, 43}) {
    SCOPED_TRACE("method " + std::to_string(method));
    ScratchDir dir;
    dir.write("data.txt", file_text(fixture + "data.txt"));
    dir.write("ped.txt", file_text(fixture + "ped.txt"));
    dir.write("model.dir", directives(method));
    ASSERT_EQ(zav_test::run_program("ZAV1", dir, "model.dir").exit_status, 0);
    const zav_test::RunResult r = zav_test::run_program("ZAVAI", dir);
    ASSERT_TRUE(r.exit_status == 0 || r.exit_status == 16) << r.out;

    // The estimates kept: PAROUT, the last LEVAL record, and the round they
    // hold named by LLIK or by the note of a failed run.
    const std::vector<double> p = parout_values(dir.read("PAROUT"));
    ASSERT_EQ(p.size(), 6u);
    EXPECT_TRUE(in_parameter_space(p)) << dir.read("PAROUT");
    const std::vector<std::string> records = zav_test::sequential_records(dir.read("LEVAL"));
    ASSERT_FALSE(records.empty());
    std::int32_t round = 0;
    double theta[6];
    ASSERT_GE(records.back().size(), 4u + sizeof theta);
    std::memcpy(&round, records.back().data(), 4);
    std::memcpy(theta, records.back().data() + 4, sizeof theta);
    EXPECT_EQ(round, static_cast<std::int32_t>(records.size()));
    for (int k = 0; k < 6; ++k) {
      if (p[k] == 1e-10)
        EXPECT_LE(theta[k], 1e-10) << k;  // a variance locked at 1e-10
      else
        EXPECT_NEAR(theta[k], p[k], 1e-7 * std::fabs(p[k])) << k;
    }
    const std::string log = dir.read("ZAVAI.log");
    if (r.exit_status == 0) {
      const std::string llik = dir.read("LLIK");
      const std::size_t at = llik.find("Evaluation:");
      ASSERT_NE(at, std::string::npos) << llik;
      EXPECT_EQ(std::stoi(llik.substr(at + 11)), round) << llik;
    } else {
      const std::string note =
          " hold round " + std::to_string(round) + ", the last completed round";
      EXPECT_NE(r.out.find(note), std::string::npos) << r.out;
      EXPECT_NE(log.find(note), std::string::npos) << log;
    }

    // Estimates at a genetic correlation within 1e-3 of 1 are said to lie
    // near the boundary, where the EM methods go on.
    const double corr = p[1] / std::sqrt(p[0] * p[2]);
    const bool near = corr >= 0.999;
    EXPECT_EQ(r.out.find("NOTE: estimates at or near the boundary of the parameter space") !=
                  std::string::npos,
              near)
        << corr;
    if (near) {
      const std::size_t at = r.out.find("     correlation  ");
      ASSERT_NE(at, std::string::npos) << r.out;
      EXPECT_GE(std::stod(r.out.substr(at + 18, 12)), 0.999);
      EXPECT_NE(r.out.find(" in matrix  1 between rows  2 and  1"), std::string::npos);
      EXPECT_NE(r.out.find("the EM methods (imet = x2, x3)"), std::string::npos);
    }
  }
}

}  // namespace
