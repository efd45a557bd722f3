/*
 * Checks that covariance matrices are divided by the scale factors of their row and column traits,
 * and that the reverse call restores them. A small model with one random factor and a grouped
 * residual is built afresh for each scenario, and its matrices are flattened into one vector
 * before and after the call. Comparing the two vectors shows both that the round trip is complete
 * and that a refused call leaves every matrix as it was.
 */
#include "modelinfo/scale_theta.h"

#include <gtest/gtest.h>

#include <vector>

namespace zav::modelinfo {
namespace {

// One random factor of order 2 (traits 1 and 2) and a two-trait residual in
// two groups; every matrix holds distinct values.
struct Model {
  Model() {
    std::int32_t st = 0;
    RMAT_ALLOC(run, RMAT, 2, st);
    for (std::int32_t k = 1; k <= 2; ++k) {
      // The order has to be known before RMAT_ALLOC5, which sizes the matrices from it; the same
      // holds for grp_nlev and n_isit before RMAT_ALLOC7.
      RMAT(k).n_rc = 2;
      RMAT_ALLOC5(run, RMAT(k), st);
    }
    RMAT(1).cont_t_no = Array1<std::int32_t>(2);
    RMAT(1).cont_t_no(1) = 1;
    RMAT(1).cont_t_no(2) = 2;
    RmatRecord& res = RMAT(2);
    res.grp_nlev = 2;
    res.n_isit = 1;
    RMAT_ALLOC7(run, res, 2, st);
    res.t_no = Array1<std::int32_t>(2);
    res.t_no(1) = 1;
    res.t_no(2) = 2;
    for (std::int32_t i = 1; i <= 2; ++i)
      for (std::int32_t j = 1; j <= 2; ++j) {
        RMAT(1).cov_mat(i, j) = i == j ? 3.0 * i : 0.7;
        // The residual variances 4 and 16 are the squares of the factors 2 and 4 set below, so
        // scaling turns them into 1.
        res.cov_mat(i, j) = i == j ? 4.0 * i * i : 1.1;
        // Groups 0 and 1 repeat the residual matrix and group 2 holds twice its values, so a group
        // that was skipped or scaled twice shows up.
        for (std::int32_t g = 0; g <= 2; ++g)
          res.hetgr_cov_mat(g, i, j) = res.cov_mat(i, j) * (g == 2 ? 2.0 : 1.0);
      }
    SPRE = Array1<double>(2);
    SPRE(1) = 2.0;
    SPRE(2) = 4.0;
  }
  std::vector<double> values() const {
    std::vector<double> v;
    for (std::int32_t i = 1; i <= 2; ++i)
      for (std::int32_t j = 1; j <= 2; ++j) {
        v.push_back(RMAT(1).cov_mat(i, j));
        v.push_back(RMAT(2).cov_mat(i, j));
        for (std::int32_t g = 0; g <= 2; ++g) v.push_back(RMAT(2).hetgr_cov_mat(g, i, j));
      }
    return v;
  }
  RunContext run{"ZAV1"};
  RmatArray RMAT;
  Array1<double> SPRE;
};

TEST(ScaleTheta, DividesByTheFactorsOfBothTraitsAndCode2UndoesIt) {
  Model m;
  const std::vector<double> before = m.values();
  std::int32_t status = -1;
  SCALE_THETA(m.run, m.RMAT, 1, m.SPRE, 1, status);
  ASSERT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(m.RMAT(1).cov_mat(1, 1), 3.0 / 4.0);
  // Row trait 2 and column trait 1 give the divisor 4 * 2 = 8.
  EXPECT_DOUBLE_EQ(m.RMAT(1).cov_mat(2, 1), 0.7 / 8.0);
  EXPECT_DOUBLE_EQ(m.RMAT(1).cov_mat(1, 2), 0.7 / 8.0);
  EXPECT_DOUBLE_EQ(m.RMAT(1).cov_mat(2, 2), 6.0 / 16.0);
  // The residual of the first group becomes a correlation matrix.
  EXPECT_DOUBLE_EQ(m.RMAT(2).cov_mat(1, 1), 1.0);
  EXPECT_DOUBLE_EQ(m.RMAT(2).cov_mat(2, 2), 1.0);
  for (std::int32_t g = 0; g <= 2; ++g) {
    EXPECT_DOUBLE_EQ(m.RMAT(2).hetgr_cov_mat(g, 2, 1), 1.1 * (g == 2 ? 2.0 : 1.0) / 8.0) << g;
    // In group 2 the variance is 32, and 32 / 16 leaves 2.
    EXPECT_DOUBLE_EQ(m.RMAT(2).hetgr_cov_mat(g, 2, 2), g == 2 ? 2.0 : 1.0) << g;
  }
  SCALE_THETA(m.run, m.RMAT, 1, m.SPRE, 2, status);
  ASSERT_EQ(status, 0);
  const std::vector<double> after = m.values();
  for (std::size_t k = 0; k < before.size(); ++k) EXPECT_DOUBLE_EQ(after[k], before[k]) << k;
}

TEST(ScaleTheta, RefusedCasesChangeNothing) {
  struct Case {
    std::int32_t code;
    double spre2;
    std::int32_t status;
  };
  // Unknown codes give status 1, and a factor that is zero or negative gives status 2. Only the
  // second factor is bad, so the factors have to be checked before the first matrix is touched.
  for (const Case c : {Case{3, 4.0, 1}, Case{0, 4.0, 1}, Case{1, 0.0, 2}, Case{1, -1.0, 2}}) {
    Model m;
    m.SPRE(2) = c.spre2;
    const std::vector<double> before = m.values();
    std::int32_t status = 0;
    SCALE_THETA(m.run, m.RMAT, 1, m.SPRE, c.code, status);
    EXPECT_EQ(status, c.status) << c.code << " " << c.spre2;
    EXPECT_EQ(m.values(), before) << c.code << " " << c.spre2;
  }
}

}  // namespace
}  // namespace zav::modelinfo
