// The residual covariance draw of a group mixing free-variance, binary
// liability and mixture traits: wherever the traits stand in the list the
// liability and mixture traits leave with variance 1, the free-variance
// block keeps its scale, and the blocks follow their conditional meaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/dense/general_solve.h"
#include "common/random/entry_points.h"
#include "common/random/wishart.h"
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

// The branches of the draw by case code, against their own callees run
// from the same generator state: the inverse-Wishart branches place the
// draw from (rescaled) E, or from its free-variance block, at the free
// positions; the fixed-variance block is the identity whatever R held; the
// single liability gets variance 1 and E its reciprocal.
// SCALE holds factors other than 1 at the free positions (kept) and 3 at
// the trailing positions, which leave with unit variance and factor 1.
TEST(RestrictedResidualDraw, EachCaseAgainstItsOwnDraw) {
  struct Branch {
    int code;
    std::vector<std::int32_t> lc, cc, ccu;
  };
  const std::vector<Branch> branches = {
      {1, {1, 2}, {}, {}}, {10, {}, {1}, {}}, {100, {}, {}, {1, 2}}, {101, {1, 2}, {}, {3}}};
  for (const Branch& c : branches) {
    SCOPED_TRACE(c.code);
    const int n = static_cast<int>(c.lc.size() + c.cc.size() + c.ccu.size());
    const int nS = static_cast<int>(c.lc.size());
    QornState st;
    zav::random::RNG_SEED(st.rng.combined, 4711);
    Array1<double> scale(n, 1.0);
    for (int i = 1; i <= n; ++i) scale(i) = i <= nS ? 1.0 + 0.25 * i : 3.0;
    const Array1<double> before = scale;
    Array2<double> R(n, n, 7.0), E = inverse_sscp(n);
    const Array2<double> E0 = E;
    // The expected draw from the same generator state.
    QornState ref;
    zav::random::RNG_SEED(ref.rng.combined, 4711);
    Array2<double> X;
    if (nS > 0) {
      Array2<double> F(nS, nS, 0.0);
      for (int i = 1; i <= nS; ++i)
        for (int j = 1; j <= nS; ++j) F(i, j) = scale(i) * E0(i, j) * scale(j);
      zav::random::GEN_INV_WISHART(ref.rng.combined, X,
                                   zav::dense::MatRef<const double>(F.data(), nS, nS), 30);
    }
    GEN_RESTRICTED_COV(st, c.lc, c.cc, c.ccu, E, 30, R, &scale);
    for (int i = 1; i <= nS; ++i) {
      EXPECT_EQ(scale(i), before(i));
      for (int j = 1; j <= nS; ++j)
        EXPECT_NEAR(R(i, j), scale(i) * X(i, j) * scale(j), 1e-12 * std::fabs(X(i, j)));
    }
    for (int i = nS + 1; i <= n; ++i) {
      EXPECT_NEAR(R(i, i), 1.0, 1e-15) << i;
      EXPECT_EQ(scale(i), 1.0) << i;  // unit variance drawn, factor 1
      for (int j = 1; j <= n; ++j)
        if (j != i) {
          EXPECT_EQ(R(i, j), 0.0) << i << "," << j;
          EXPECT_EQ(R(j, i), 0.0) << j << "," << i;
        }
    }
    if (c.code == 10) {
      // E rescaled by the factor 3 on both sides, then replaced by its inverse.
      EXPECT_NEAR(E(1, 1), 1.0 / (9.0 * E0(1, 1)), 1e-12);
    }
  }
}

// All lists empty, SCALE given: no draw, R only rescaled by the stored
// factors, SCALE unchanged.
TEST(RestrictedResidualDraw, NoListOnlyRescales) {
  QornState st;
  Array1<double> scale(2, 1.0);
  scale(1) = 2.0;
  scale(2) = 0.5;
  Array2<double> R(2, 2, 0.0), E(2, 2, 1.0);
  R(1, 1) = 3.0;
  R(2, 1) = R(1, 2) = 1.0;
  R(2, 2) = 4.0;
  GEN_RESTRICTED_COV(st, {}, {}, {}, E, 10, R, &scale);
  EXPECT_EQ(R(1, 1), 12.0);
  EXPECT_EQ(R(2, 1), 1.0);
  EXPECT_EQ(R(1, 2), 1.0);
  EXPECT_EQ(R(2, 2), 1.0);
  EXPECT_EQ(scale(1), 2.0);
  EXPECT_EQ(scale(2), 0.5);
}

}  // namespace
