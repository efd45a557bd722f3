// The sparse inverse (options 60 and 61) and the subset solves (51, 52)
// against a dense inverse of the kept equations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "spfac_driver.h"

namespace {

using spfac_test::Driver;
using zav::test::CsrUpper;
using zav::test::Dense;
using zav::test::to_csr_upper;

// The generalised inverse SPFAC computes: the inverse of the matrix without
// the dependent equations, padded with zeros.
struct Reference {
  int n;
  std::vector<double> z;  // row-major
  double operator()(int i, int j) const { return z[static_cast<std::size_t>(i - 1) * n + (j - 1)]; }
};

Reference reference(const Dense& m, const std::vector<int>& drop) {
  const Dense kept = zav::test::without(m, drop);
  const std::vector<double> inv = spfac_test::dense_inverse(kept);
  Reference r{m.n, std::vector<double>(static_cast<std::size_t>(m.n) * m.n, 0.0)};
  std::vector<int> map;
  for (int i = 0, d = 0; i < m.n; ++i) {
    if (d < static_cast<int>(drop.size()) && drop[static_cast<std::size_t>(d)] == i) {
      ++d;
      continue;
    }
    map.push_back(i);
  }
  for (std::size_t a = 0; a < map.size(); ++a)
    for (std::size_t b = 0; b < map.size(); ++b)
      r.z[static_cast<std::size_t>(map[a]) * m.n + map[b]] = inv[a * map.size() + b];
  return r;
}

// The dependent equations: those whose solution of A x = A 1 is 0.
std::vector<int> dependent(Driver& d, const Dense& m) {
  std::vector<double> b(static_cast<std::size_t>(m.n), 0.0);
  for (int i = 0; i < m.n; ++i)
    for (int j = 0; j < m.n; ++j) b[static_cast<std::size_t>(i)] += m(i, j) * (1.0 + 0.01 * j);
  const std::vector<double> x = d.solve(b);
  std::vector<int> drop;
  for (int i = 0; i < m.n; ++i)
    if (x[static_cast<std::size_t>(i)] == 0.0) drop.push_back(i);
  return drop;
}

std::vector<Dense> matrices() {
  return {zav::test::random_spd(35, 3, 21), spfac_test::animal_model_mme(),
          spfac_test::animal_model_mme(4, 5, 40, 1.5)};
}

void expect_inverse_at_pattern(const CsrUpper& c, const Reference& ref, double tol) {
  for (int i = 1; i <= c.n; ++i)
    for (int p = c.ia[static_cast<std::size_t>(i - 1)]; p < c.ia[static_cast<std::size_t>(i)];
         ++p) {
      const int j = c.ja[static_cast<std::size_t>(p - 1)];
      EXPECT_NEAR(c.a[static_cast<std::size_t>(p - 1)], ref(i, j), tol) << i << "," << j;
    }
}

TEST(SparseInverse, Option61MatchesDenseInverseInUpperRows) {
  for (const Dense& m : matrices()) {
    Driver d(to_csr_upper(m));
    d.factorise();
    const Reference ref = reference(m, dependent(d, m));
    const CsrUpper before = d.matrix();
    d.run(61);
    const CsrUpper& c = d.matrix();
    EXPECT_EQ(c.ia, before.ia);  // the upper triangle keeps its row starts
    for (int i = 1; i <= c.n; ++i)
      for (int p = c.ia[static_cast<std::size_t>(i - 1)]; p < c.ia[static_cast<std::size_t>(i)];
           ++p)
        EXPECT_GE(c.ja[static_cast<std::size_t>(p - 1)], i);
    expect_inverse_at_pattern(c, ref, 1e-11);
  }
}

TEST(SparseInverse, Option61FromTheLowerTriangle) {
  const Dense m = spfac_test::animal_model_mme();
  Driver d(spfac_test::to_csr_lower(m));
  d.factorise();
  const Reference ref = reference(m, dependent(d, m));
  d.run(61);
  const CsrUpper& c = d.matrix();
  EXPECT_EQ(c.ia, to_csr_upper(m).ia);
  for (int i = 1; i <= c.n; ++i)
    for (int p = c.ia[static_cast<std::size_t>(i - 1)]; p < c.ia[static_cast<std::size_t>(i)]; ++p)
      EXPECT_GE(c.ja[static_cast<std::size_t>(p - 1)], i);
  expect_inverse_at_pattern(c, ref, 1e-11);
}

// Option 60 returns the full symmetric pattern (2Z - N entries), keeps the
// factor (a solve after it is still right) and gives the same values when
// called again on the rebuilt pattern.
TEST(SparseInverse, Option60FullPatternKeepsTheFactor) {
  for (const Dense& m : matrices()) {
    CsrUpper c = to_csr_upper(m);
    const auto z = static_cast<std::size_t>(c.ia.back() - 1);
    const std::size_t full = 2 * z - static_cast<std::size_t>(m.n);
    CsrUpper roomy = c;
    roomy.ja.resize(full);
    roomy.a.resize(full);
    Driver d(roomy);
    d.factorise();
    const std::vector<int> drop = dependent(d, m);
    const Reference ref = reference(m, drop);
    d.run(60);
    CsrUpper first = d.matrix();
    EXPECT_EQ(static_cast<std::size_t>(first.ia.back() - 1), full);
    expect_inverse_at_pattern(first, ref, 1e-11);
    for (int i = 1; i <= m.n; ++i)  // both triangles of every stored pair
      for (int j = i; j <= m.n; ++j)
        if (m(i - 1, j - 1) != 0.0) {
          int found = 0;
          for (int p = first.ia[static_cast<std::size_t>(i - 1)];
               p < first.ia[static_cast<std::size_t>(i)]; ++p)
            found += first.ja[static_cast<std::size_t>(p - 1)] == j;
          for (int p = first.ia[static_cast<std::size_t>(j - 1)];
               p < first.ia[static_cast<std::size_t>(j)]; ++p)
            found += first.ja[static_cast<std::size_t>(p - 1)] == i;
          EXPECT_EQ(found, 2) << i << "," << j;
        }
    d.set_matrix(roomy);
    d.run(60);
    EXPECT_EQ(d.matrix().a, first.a);
    EXPECT_EQ(dependent(d, m), drop);
    std::vector<double> b(static_cast<std::size_t>(m.n), 1.0);
    if (drop.empty()) {
      EXPECT_LT(zav::test::max_relative_difference(d.solve(b), zav::test::dense_solve(m, b)),
                1e-12);
    }
  }
}

// A diagonal-only pattern returns the diagonal of the inverse in A and
// leaves IA and JA as they were.
TEST(SparseInverse, DiagonalOnlyPattern) {
  for (int option : {60, 61}) {
    const Dense m = spfac_test::animal_model_mme();
    Driver d(to_csr_upper(m));
    d.factorise();
    const Reference ref = reference(m, dependent(d, m));
    CsrUpper diag{m.n, {}, {}, std::vector<double>(static_cast<std::size_t>(m.n), 0.0)};
    for (int i = 1; i <= m.n + 1; ++i) diag.ia.push_back(i);
    diag.ja.assign(diag.ia.begin(), diag.ia.end() - 1);
    d.set_matrix(diag);
    d.run(option);
    EXPECT_EQ(d.matrix().ia, diag.ia);
    EXPECT_EQ(d.matrix().ja, diag.ja);
    int zeros = 0;
    for (int i = 1; i <= m.n; ++i) {
      EXPECT_NEAR(d.matrix().a[static_cast<std::size_t>(i - 1)], ref(i, i), 1e-11);
      zeros += d.matrix().a[static_cast<std::size_t>(i - 1)] == 0.0;
    }
    EXPECT_EQ(zeros, 1) << "the dependent equation";
  }
}

// A pair outside the factor's pattern: option 60 refuses it before
// changing anything, option 61 returns 0 there.
TEST(SparseInverse, PairOutsideTheFactorPattern) {
  const int n = 6;
  Dense m(n);
  for (int i = 0; i < n; ++i) {
    m(i, i) = 4;
    if (i + 1 < n) m.set_sym(i, i + 1, -1);
  }
  Dense wider = m;
  wider.set_sym(0, n - 1, 0.5);
  for (int option : {60, 61}) {
    Driver d(to_csr_upper(m));
    d.factorise();
    ASSERT_EQ(d.st.nze_factor, n - 1);
    CsrUpper c = to_csr_upper(wider);
    c.ja.resize(2 * c.ja.size());
    c.a.resize(2 * c.a.size());
    d.set_matrix(c);
    const std::int32_t flag = d.attempt(option);
    if (option == 60) {
      EXPECT_EQ(flag, zav::spfac::kFlagBadInput);
      EXPECT_NE(d.messages().find("the factor"), std::string::npos) << d.messages();
      EXPECT_EQ(d.matrix().ia, c.ia);
      EXPECT_EQ(d.matrix().a, c.a);
    } else {
      EXPECT_EQ(flag, 0);
      int found = 0;  // row 1 holds the diagonal, (1, 2) and (1, n)
      for (int p = 0; p < 3; ++p)
        if (d.matrix().ja[static_cast<std::size_t>(p)] == n) {
          EXPECT_EQ(d.matrix().a[static_cast<std::size_t>(p)], 0.0);
          ++found;
        }
      EXPECT_EQ(found, 1);
    }
  }
}

// Subset solves: one element of the inverse per call, equal to option 50's
// solution for a unit right-hand side, at the same or another equation.
TEST(SubsetSolve, MatchesFullSolves) {
  for (const Dense& m : matrices()) {
    Driver d(to_csr_upper(m));
    d.factorise();
    std::vector<std::vector<double>> column(static_cast<std::size_t>(m.n));
    for (int i = 1; i <= m.n; ++i) {
      std::vector<double> e(static_cast<std::size_t>(m.n), 0.0);
      e[static_cast<std::size_t>(i - 1)] = 1.0;
      column[static_cast<std::size_t>(i - 1)] = d.solve(e);
    }
    std::vector<std::int32_t> rhs_list(1), sol_list(1);
    std::vector<double> v(1, 1.0), sol(2);
    d.x.list_rhs = rhs_list;
    d.x.list_sol = sol_list;
    d.x.v_rhs = v;
    d.x.sol = sol;
    d.x.n_rhs = 1;
    d.run(51);
    for (int i = 1; i <= m.n; ++i) {
      rhs_list[0] = i;
      d.x.same_list = 1;
      d.run(52);
      EXPECT_EQ(sol[0], column[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(i - 1)]);
      d.x.same_list = 0;
      d.x.n_sol = 1;
      for (int k : {1, m.n / 2, m.n}) {
        sol_list[0] = k;
        d.run(52);
        EXPECT_EQ(sol[0], column[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(k - 1)])
            << i << "," << k;
      }
      d.x.n_sol = 0;
    }
    // Two right-hand-side equations (paths that meet) and three solutions.
    std::vector<std::int32_t> two{2, m.n - 1}, three{1, 3, m.n};
    std::vector<double> vals{1.5, -0.5}, out(3);
    d.x.list_rhs = two;
    d.x.v_rhs = vals;
    d.x.n_rhs = 2;
    d.x.list_sol = three;
    d.x.n_sol = 3;
    d.x.sol = out;
    d.run(52);
    for (int k = 0; k < 3; ++k) {
      const auto e = static_cast<std::size_t>(three[static_cast<std::size_t>(k)] - 1);
      EXPECT_NEAR(out[static_cast<std::size_t>(k)],
                  1.5 * column[1][e] - 0.5 * column[static_cast<std::size_t>(m.n - 2)][e], 1e-13);
    }
    // The same equation listed twice: the later value counts.
    std::vector<std::int32_t> twice{4, 4};
    std::vector<double> tv{9.0, 1.0};
    d.x.list_rhs = twice;
    d.x.v_rhs = tv;
    d.x.same_list = 1;
    d.x.sol = out;
    d.run(52);
    EXPECT_EQ(out[0], column[3][3]);
    d.x.same_list = 0;
  }
}

// Option 51 tests its fixed part with 200 words to spare for the paths.
TEST(SubsetSolve, WorkspaceTests) {
  const Dense m = zav::test::random_spd(40, 3, 5);
  Driver d(to_csr_upper(m));
  d.factorise();
  d.set_words(d.workspace().size() + 1000);
  std::vector<std::int32_t> list{7};
  std::vector<double> v{1.0}, sol(1);
  d.x.list_rhs = list;
  d.x.v_rhs = v;
  d.x.sol = sol;
  d.x.n_rhs = 1;
  d.x.same_list = 1;
  d.x.navail = 1;
  d.call(51);
  ASSERT_EQ(d.x.flag, 5101);
  const std::int32_t q = d.x.needed - 200;
  d.x.navail = q + 199;
  d.call(51);
  EXPECT_EQ(d.x.flag, 5101);
  d.x.navail = q + 200;
  d.call(51);
  ASSERT_EQ(d.x.flag, 0);
}

// Paths longer than the 200 spare words: the second test of option 52
// fails with 5201, the forward path is already counted, nothing else.
TEST(SubsetSolve, SecondWorkspaceTestFails) {
  const int n = 1000;
  Dense m(n);  // a path graph: its elimination tree is deep
  for (int i = 0; i < n; ++i) {
    m(i, i) = 4;
    if (i + 1 < n) m.set_sym(i, i + 1, -1);
  }
  Driver d(to_csr_upper(m));
  d.factorise();
  d.set_words(d.workspace().size() + 2000);
  std::vector<std::int32_t> list(1);
  std::vector<double> v{1.0}, sol(1);
  d.x.list_rhs = list;
  d.x.v_rhs = v;
  d.x.sol = sol;
  d.x.n_rhs = 1;
  d.x.same_list = 1;
  d.run(51);
  // The equation with the longest path to the root.
  std::int32_t best = 1;
  double longest = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    list[0] = i;
    const double before = d.st.sum_fpath;
    d.run(52);
    if (d.st.sum_fpath - before > longest) {
      longest = d.st.sum_fpath - before;
      best = i;
    }
  }
  ASSERT_GT(longest, 200);
  list[0] = best;
  d.x.navail = 1;
  d.call(52);
  ASSERT_EQ(d.x.flag, 5201);
  const std::int32_t q = d.x.needed - 200;
  const double paths = d.st.sum_fpath, calls = d.st.calls_subset_solve, bpath = d.st.sum_bpath;
  d.x.navail = q + 200;
  d.call(52);
  EXPECT_EQ(d.x.flag, 5201);
  EXPECT_EQ(d.x.needed, q + static_cast<std::int32_t>(longest));
  EXPECT_EQ(d.st.sum_fpath, paths + longest);
  EXPECT_EQ(d.st.calls_subset_solve, calls);
  EXPECT_EQ(d.st.sum_bpath, bpath);
  d.x.navail = d.x.needed;
  d.call(52);
  EXPECT_EQ(d.x.flag, 0);
}

}  // namespace
