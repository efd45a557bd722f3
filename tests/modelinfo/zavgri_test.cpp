#include "modelinfo/zavgri.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zav::modelinfo {
namespace {

// RMAT with random factors of the given orders and a residual of NTRAIT
// traits, with its groups and missing-trait patterns.
struct Model {
  Model(std::vector<std::int32_t> orders, std::int32_t ntrait, std::int32_t ngroups,
        std::vector<std::int32_t> patterns)
      : nrandom(static_cast<std::int32_t>(orders.size())), ntrait(ntrait) {
    std::int32_t st = 0;
    RMAT_ALLOC(run, RMAT, nrandom + 1, st);
    for (std::int32_t k = 1; k <= nrandom + 1; ++k) {
      RmatRecord& r = RMAT(k);
      r.n_rc = k <= nrandom ? orders[k - 1] : ntrait;
      RMAT_ALLOC5(run, r, st);
    }
    RmatRecord& res = RMAT(nrandom + 1);
    res.grp_nlev = ngroups;
    res.n_isit = static_cast<std::int32_t>(patterns.size());
    RMAT_ALLOC7(run, res, ntrait, st);
    for (std::size_t p = 0; p < patterns.size(); ++p) res.isit(p + 1) = patterns[p];
    for (std::int32_t g = 1; g <= ngroups; ++g) res.hetgr_code(g) = 10 * g;
  }
  RmatRecord& res() { return RMAT(nrandom + 1); }
  RunContext run{"ZAV1"};
  RmatArray RMAT;
  std::int32_t nrandom, ntrait;
};

void set2(Array2<double>& m, double a, double b, double c) {
  m(1, 1) = a;
  m(2, 1) = m(1, 2) = b;
  m(2, 2) = c;
}

TEST(CovarianceInverses, RandomEffectInverseAndDeterminant) {
  Model m({2}, 1, 1, {1});
  set2(m.RMAT(1).cov_mat, 4.0, 2.0, 3.0);
  m.res().cov_mat(1, 1) = 2.0;
  m.res().hetgr_cov_mat(1, 1, 1) = 2.0;
  std::int32_t ierr = -1;
  ZAVGRI(m.run, m.RMAT, 1, 1, 2, 1e-18, ierr, 0);
  EXPECT_EQ(ierr, 0);
  const RmatRecord& r = m.RMAT(1);
  EXPECT_NEAR(r.gdet, 8.0, 1e-12);
  EXPECT_NEAR(r.gif(1, 1), 3.0 / 8, 1e-14);
  EXPECT_NEAR(r.gif(2, 1), -2.0 / 8, 1e-14);
  EXPECT_NEAR(r.gif(1, 2), -2.0 / 8, 1e-14);
  EXPECT_NEAR(r.gif(2, 2), 4.0 / 8, 1e-14);
  EXPECT_EQ(r.cov_mat(1, 1), 4.0);  // not bent
}

TEST(CovarianceInverses, BendingAndNegativeEigenvalues) {
  // Correlation form with eigenvalues 1 +- rho: rho = 1 + 1e-13 is bent,
  // rho = 1 + 1e-11 is reported and left alone.
  Model m({2, 2}, 1, 1, {});
  set2(m.RMAT(1).cov_mat, 4.0, 2.0 * (1 + 1e-13), 1.0);
  set2(m.RMAT(2).cov_mat, 4.0, 2.0 * (1 + 1e-11), 1.0);
  m.res().cov_mat(1, 1) = 1.0;
  m.res().hetgr_cov_mat(1, 1, 1) = 1.0;
  std::int32_t ierr = 0;
  ZAVGRI(m.run, m.RMAT, 2, 1, 1, 1e-18, ierr, 0);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(m.RMAT(2).cov_mat(2, 1), 2.0 * (1 + 1e-11));
  const auto& b = m.RMAT(1).cov_mat;
  EXPECT_NE(b(2, 1), 2.0 * (1 + 1e-13));
  EXPECT_EQ(b(2, 1), b(1, 2));
  EXPECT_GE(b(1, 1) * b(2, 2) - b(2, 1) * b(1, 2), -1e-12);
  // Check only: nothing inverted.
  EXPECT_EQ(m.RMAT(1).gif(1, 1), 0.0);
  EXPECT_EQ(m.res().hetgr_rdet(0, 0), 0.0);

  Model one({2}, 1, 1, {});
  set2(one.RMAT(1).cov_mat, 4.0, 2.0 * (1 + 1e-13), 1.0);
  one.res().cov_mat(1, 1) = one.res().hetgr_cov_mat(1, 1, 1) = 1.0;
  ZAVGRI(one.run, one.RMAT, 1, 1, 2, 1e-18, ierr, 1);
  EXPECT_EQ(ierr, 0);  // bent, not an error
}

// The test alone gives ZAVGRI's ierr and leaves every matrix as it is: a
// correlation of 1 + 1e-13 (which ZAVGRI bends) passes, 1 + 1e-11 in a
// random effect or in the second residual group does not.
TEST(CovarianceInverses, TestAloneChangesNothing) {
  struct Case {
    double random_rho, residual_rho;
    std::int32_t ierr;
  };
  for (const Case& c :
       {Case{1 + 1e-13, 0.5, 0}, Case{1 + 1e-11, 0.5, 1}, Case{0.5, 1 + 1e-11, 1}}) {
    Model m({2}, 2, 2, {3});
    set2(m.RMAT(1).cov_mat, 4.0, 2.0 * c.random_rho, 1.0);
    RmatRecord& res = m.res();
    for (int g = 1; g <= 2; ++g) {
      res.hetgr_cov_mat(g, 1, 1) = 9.0;
      res.hetgr_cov_mat(g, 2, 2) = 1.0;
      res.hetgr_cov_mat(g, 2, 1) = res.hetgr_cov_mat(g, 1, 2) =
          3.0 * (g == 2 ? c.residual_rho : 0.5);
    }
    const RmatRecord before = m.RMAT(1);
    const auto residual = res.hetgr_cov_mat;
    EXPECT_EQ(ZAVGRI_TEST(m.run, m.RMAT, 1, 2), c.ierr) << c.random_rho << " " << c.residual_rho;
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) {
        EXPECT_EQ(m.RMAT(1).cov_mat(i, j), before.cov_mat(i, j));
        for (int g = 1; g <= 2; ++g) EXPECT_EQ(res.hetgr_cov_mat(g, i, j), residual(g, i, j));
      }
    RmatArray copy = m.RMAT;
    std::int32_t ierr = -1;
    ZAVGRI(m.run, copy, 1, 2, 1, 1e-18, ierr, 0);
    EXPECT_EQ(ierr, c.ierr);
  }
}

TEST(CovarianceInverses, ResidualGroupsAndPatterns) {
  // Three traits; patterns 7 (all), 2 (trait 2 only), 5 (traits 1 and 3).
  Model m({}, 3, 2, {7, 2, 5});
  RmatRecord& res = m.res();
  const double R[3][3] = {{4, 1, 0.5}, {1, 3, 0.2}, {0.5, 0.2, 2}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      res.cov_mat(i, j) = R[i - 1][j - 1];
      res.hetgr_cov_mat(1, i, j) = R[i - 1][j - 1];
      res.hetgr_cov_mat(2, i, j) = 2 * R[i - 1][j - 1];
    }
  std::int32_t ierr = 0;
  ZAVGRI(m.run, m.RMAT, 0, 3, 2, 1e-18, ierr, 0);
  EXPECT_EQ(ierr, 0);
  for (int g = 0; g <= 2; ++g) {
    const double f = g == 2 ? 2.0 : 1.0;
    // Pattern 0 and pattern 7 are the inverse of the whole matrix.
    for (int p : {0, 1}) {
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
          double s = 0;
          for (int q = 1; q <= 3; ++q) s += f * R[i - 1][q - 1] * res.hetgr_riif(g, p, q, j);
          EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << g << p << i << j;
        }
    }
    // Trait 2 alone: 1/r22 on its diagonal, zeros elsewhere; determinant r22.
    EXPECT_NEAR(res.hetgr_riif(g, 2, 2, 2), 1.0 / (3 * f), 1e-14);
    EXPECT_NEAR(res.hetgr_rdet(g, 2), 3 * f, 1e-12);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        if (i != 2 || j != 2) {
          EXPECT_EQ(res.hetgr_riif(g, 2, i, j), 0.0);
        }
      }
    EXPECT_NEAR(res.hetgr_rii(g, 2, 3), 1.0 / (3 * f), 1e-14);  // packed (2,2)
    // Traits 1 and 3: the inverse of their 2x2 block, trait 2 zero.
    const double det13 = f * f * (4 * 2 - 0.25);
    EXPECT_NEAR(res.hetgr_rdet(g, 3), det13, 1e-10);
    EXPECT_NEAR(res.hetgr_riif(g, 3, 1, 1), f * 2 / det13, 1e-12);
    EXPECT_NEAR(res.hetgr_riif(g, 3, 3, 1), -f * 0.5 / det13, 1e-12);
    EXPECT_EQ(res.hetgr_riif(g, 3, 2, 2), 0.0);
  }
}

TEST(CovarianceInversesDeath, IllegalCode) {
  Model m({}, 1, 1, {});
  std::int32_t ierr = 0;
  EXPECT_EXIT(ZAVGRI(m.run, m.RMAT, 0, 1, 3, 1e-18, ierr, 0), ::testing::ExitedWithCode(16), "");
}

}  // namespace
}  // namespace zav::modelinfo
