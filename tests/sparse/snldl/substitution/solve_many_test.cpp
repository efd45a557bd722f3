// Several right-hand sides solved in one pass over the factor.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sparse/snldl/snldl_phases.h"
#include "tests/sparse/snldl/duverer_fixture.h"

namespace zav::snldl::test {
namespace {

std::vector<double> right_side(int n, int k) {
  std::vector<double> b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[i] = 1.0 + 0.37 * ((i * 7 + k * 13) % 11) - 0.05 * k;
  return b;
}

// Each right-hand side comes out bit for bit as its own solve, on a factor
// with a dependent equation (a skipped pivot), for widths below, at and
// past the block the kernels keep in registers.
TEST(SolveMany, GivesEverySingleSolveBitForBit) {
  zav::test::Dense m = mme_like(60, 5, 0.08, 10);
  for (int j = 0; j < m.n; ++j) {
    m(7, j) = m(3, j);
    m(j, 7) = m(j, 3);
  }
  m(7, 7) = m(3, 3);
  for (int k : {1, 2, 3, 6, 12, 16, 21}) {
    SCOPED_TRACE(k);
    DuvererRun r(m);
    r.run(task::kNumfac);
    ASSERT_EQ(r.status, 0);
    ASSERT_LT(r.rank, m.n);
    std::vector<Array1<double>> b, x;
    std::vector<std::vector<double>> single;
    for (int c = 0; c < k; ++c) {
      b.push_back(to_array(right_side(m.n, c)));
      x.emplace_back(m.n, -1.0);
      single.push_back(r.solve(right_side(m.n, c)));
      ASSERT_EQ(r.status, 0);
    }
    std::vector<const Array1<double>*> rhs;
    std::vector<Array1<double>*> sol;
    for (int c = 0; c < k; ++c) {
      rhs.push_back(&b[c]);
      sol.push_back(&x[c]);
    }
    std::int32_t status = -7;
    snldl_solve_many(r.s, rhs, sol, status);
    ASSERT_EQ(status, 0);
    for (int c = 0; c < k; ++c)
      EXPECT_EQ(std::memcmp(x[c].data(), single[c].data(), single[c].size() * sizeof(double)), 0)
          << c;
  }
}

TEST(SolveMany, StatusesOfASingleSolve) {
  const zav::test::Dense m = mme_like(12, 3, 0.3);
  DuvererRun r(m);
  Array1<double> b(12, 1.0), x(12, 0.0), shorter(11, 0.0);
  std::vector<const Array1<double>*> rhs{&b};
  std::vector<Array1<double>*> sol{&x};
  std::int32_t status = 0;
  snldl_solve_many(r.s, rhs, sol, status);  // not factorised yet
  EXPECT_EQ(status, st::kInvalidStep);
  r.run(task::kNumfac);
  sol[0] = &shorter;
  snldl_solve_many(r.s, rhs, sol, status);
  EXPECT_EQ(status, st::kAbnormalArgs);
  sol[0] = &x;
  snldl_solve_many(r.s, rhs, sol, status);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zav::snldl::test
