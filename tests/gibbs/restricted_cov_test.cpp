// The residual covariance draw of a group mixing free-variance, binary
// liability and mixture traits: wherever the traits stand in the list the
// liability and mixture traits leave with variance 1, the free-variance
// block keeps its scale, and the blocks follow their conditional meaning.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/dense/general_solve.h"
#include "common/random/entry_points.h"
#include "gibbs/covariance_sampling.h"

namespace {

using zav::Array1;
using zav::Array2;
using zav::gibbs::GEN_RESTRICTED_COV;
using zav::gibbs::QornState;

// E: the inverse of a fixed SSCP matrix of order n.
Array2<double> inverse_sscp(int n) {
  Array2<double> s(n, n, 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) s(i, j) = (i == j ? 400.0 : 0.0) + 60.0 / (1 + std::abs(i - j));
  return zav::dense::MAT_INV_DF(zav::dense::MatRef<const double>(s.data(), n, n));
}

struct Case {
  std::vector<std::int32_t> lc, cc, ccu;
};

TEST(RestrictedResidualDraw, LiabilityAndMixtureTraitsGetUnitVarianceAtTheirOwnPositions) {
  const std::vector<Case> cases = {
      {{2}, {1}, {}},     // binary trait first, Gaussian second
      {{1}, {2}, {}},     // the usual order
      {{3}, {1, 2}, {}},  // two liabilities before the free trait
      {{}, {2}, {1}},     // liability and mixture, mixture first
      {{2}, {3}, {1}},    // all three groups, out of order
      {{1, 3}, {4}, {2}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.lc.size() + c.cc.size() + c.ccu.size());
    QornState st;
    zav::random::RNG_SEED(st.rng.combined, 4711);
    Array1<double> scale(n, 1.0);
    Array2<double> R(n, n, 7.0);  // entry values that no branch may leave behind
    for (int round = 0; round < 3; ++round) {
      Array2<double> E = inverse_sscp(n);
      GEN_RESTRICTED_COV(st, c.lc, c.cc, c.ccu, E, 500, R, &scale);
      for (const auto* list : {&c.cc, &c.ccu})
        for (const std::int32_t p : *list) EXPECT_NEAR(R(p, p), 1.0, 1e-14) << "position " << p;
      for (const std::int32_t p : c.lc) {
        EXPECT_EQ(scale(p), 1.0);
        // Free-variance traits keep the scale of their SSCP: 400 + 60 over 500 df.
        EXPECT_GT(R(p, p), 0.5);
        EXPECT_LT(R(p, p), 1.5);
      }
      // Mixture traits are uncorrelated with the free-variance traits, with
      // one another and, when free-variance traits are present, with the
      // liabilities (without them the liabilities regress on the mixture
      // traits). R is symmetric.
      for (const std::int32_t p : c.ccu) {
        for (const std::int32_t j : c.lc) EXPECT_EQ(R(p, j), 0.0) << p << "," << j;
        for (const std::int32_t j : c.ccu)
          if (j != p) {
            EXPECT_EQ(R(p, j), 0.0) << p << "," << j;
          }
        if (!c.lc.empty())
          for (const std::int32_t j : c.cc) {
            EXPECT_EQ(R(p, j), 0.0) << p << "," << j;
          }
      }
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) EXPECT_NEAR(R(i, j), R(j, i), 1e-12);
    }
  }
}

TEST(RestrictedResidualDraw, FreeTraitGivenTheLiabilityFollowsTheSscp) {
  // One Gaussian trait after one binary trait: over many draws the
  // regression of the Gaussian on the binary residual centres on the
  // least-squares coefficient of the SSCP, Phi(2,1)/Phi(1,1).
  QornState st;
  zav::random::RNG_SEED(st.rng.combined, 99);
  Array2<double> phi(2, 2, 0.0);
  phi(1, 1) = 1000.0;
  phi(2, 1) = phi(1, 2) = 600.0;
  phi(2, 2) = 1500.0;
  Array1<double> scale(2, 1.0);
  Array2<double> R(2, 2, 0.0);
  double b = 0.0, w = 0.0;
  const int draws = 400;
  for (int i = 0; i < draws; ++i) {
    Array2<double> E = zav::dense::MAT_INV_DF(zav::dense::MatRef<const double>(phi.data(), 2, 2));
    GEN_RESTRICTED_COV(st, {2}, {1}, {}, E, 1000, R, &scale);
    ASSERT_NEAR(R(1, 1), 1.0, 1e-14);
    b += R(2, 1) / R(1, 1);
    w += R(2, 2) - R(2, 1) * R(2, 1) / R(1, 1);
  }
  EXPECT_NEAR(b / draws, 0.6, 0.01);
  // The conditional variance: (1500 - 600^2/1000) / (1000 - 1 - 1).
  EXPECT_NEAR(w / draws, 1140.0 / 998.0, 0.01);
}

}  // namespace
