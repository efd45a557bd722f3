// The substitutions shared among the run's threads (a factor large enough
// for that) give the solution of one thread bit for bit.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <vector>

#include "sparse/snldl/snldl_phases.h"
#include "tests/sparse/snldl/duverer_fixture.h"

namespace zav::snldl::test {
namespace {

// A 7-point grid of g^3 equations with uneven couplings, and one equation
// more, a copy of the first (a dependent equation: a skipped pivot).
zav::test::CsrUpper grid_with_copy(int g) {
  const int m = g * g * g, n = m + 1;
  std::vector<std::vector<std::pair<int, double>>> rows(static_cast<std::size_t>(n));
  const auto at = [g](int x, int y, int z) { return (z * g + y) * g + x; };
  for (int z = 0; z < g; ++z)
    for (int y = 0; y < g; ++y)
      for (int x = 0; x < g; ++x) {
        const int i = at(x, y, z);
        rows[i].push_back({i, 6.5 + 0.01 * (i % 7)});
        const auto couple = [&](int j) { rows[i].push_back({j, -1.0 - 0.03 * ((i + 3 * j) % 5)}); };
        if (x + 1 < g) couple(at(x + 1, y, z));
        if (y + 1 < g) couple(at(x, y + 1, z));
        if (z + 1 < g) couple(at(x, y, z + 1));
      }
  // Equation m repeats equation 0: A(m, j) = A(0, j), A(m, m) = A(0, m) = A(0, 0).
  rows[0].push_back({m, rows[0][0].second});
  for (std::size_t q = 1; q < rows[0].size() - 1; ++q) {
    const auto [j, v] = rows[0][q];
    rows[j].push_back({m, v});  // j > 0: stored in row j, column m
  }
  rows[m].push_back({m, rows[0][0].second});
  zav::test::CsrUpper c;
  c.n = n;
  c.ia.push_back(1);
  for (int i = 0; i < n; ++i) {
    for (const auto& [j, v] : rows[i]) {
      c.ja.push_back(j + 1);
      c.a.push_back(v);
    }
    c.ia.push_back(static_cast<std::int32_t>(c.ja.size()) + 1);
  }
  return c;
}

std::vector<double> right_side(int n, int k) {
  std::vector<double> b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[i] = 1.0 + 0.37 * ((i * 7 + k * 13) % 11) - 0.05 * k;
  return b;
}

struct Solutions {
  std::vector<double> single;
  std::vector<Array1<double>> many;
};

Solutions solve_on(DuvererRun& r, int threads) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  Solutions out;
  out.single = r.solve(right_side(r.n, 0));
  std::vector<Array1<double>> b;
  std::vector<const Array1<double>*> rhs;
  std::vector<Array1<double>*> sol;
  for (int c = 0; c < 3; ++c) {
    b.push_back(to_array(right_side(r.n, c)));
    out.many.emplace_back(r.n, -1.0);
  }
  for (int c = 0; c < 3; ++c) {
    rhs.push_back(&b[c]);
    sol.push_back(&out.many[c]);
  }
  std::int32_t status = -7;
  snldl_solve_many(r.s, rhs, sol, status);
  EXPECT_EQ(status, 0);
  omp_set_num_threads(before);
  return out;
}

TEST(SolveThreads, GiveTheOneThreadSolutionBitForBit) {
  const zav::test::CsrUpper c = grid_with_copy(16);
  for (const std::int32_t type : {1, 2}) {  // Cholesky, LDL'
    SCOPED_TRACE(type);
    DuvererRun r(c);
    r.set(ip::kFactorType, type);
    r.run(task::kNumfac);
    ASSERT_EQ(r.status, 0);
    ASSERT_LT(r.rank, r.n);
    ASSERT_GT(r.s.ipar(ip::kLnzLength), 200000);  // shared among threads
    const Solutions one = solve_on(r, 1);
    ASSERT_EQ(r.status, 0);
    for (const int threads : {2, 4, 7}) {
      SCOPED_TRACE(threads);
      const Solutions more = solve_on(r, threads);
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(
          std::memcmp(more.single.data(), one.single.data(), one.single.size() * sizeof(double)),
          0);
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(std::memcmp(more.many[k].data(), one.many[k].data(),
                              static_cast<std::size_t>(r.n) * sizeof(double)),
                  0)
            << k;
    }
  }
}

}  // namespace
}  // namespace zav::snldl::test
