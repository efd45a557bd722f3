#include "solve/direct_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/dense_reference.h"

namespace zav::solve {
namespace {

using enum DirectSolverStatus;
using test::CsrUpper;
using test::Dense;
using test::dense_inverse_diagonal;
using test::dense_solve;
using test::max_relative_difference;

struct Solved {
  std::vector<double> x, d;
  std::vector<std::int32_t> zeroed;
  DirectSolverStatistics stats;
};

Solved solve_with(const Dense& m, const std::vector<double>& b, FillOrdering ordering) {
  const CsrUpper c = test::to_csr_upper(m);
  SparseDirectSolver s(DirectSolverOptions{.ordering = ordering});
  EXPECT_EQ(s.analyse(c.n, c.ia, c.ja, c.a), ok);
  EXPECT_EQ(s.factorise(c.a), ok);
  Solved r;
  r.x.assign(b.size(), -7.0);
  r.d.assign(static_cast<std::size_t>(m.n), -7.0);
  EXPECT_EQ(s.solve(b, r.x, m.n == 0 ? 0 : static_cast<std::int32_t>(b.size() / m.n)), ok);
  EXPECT_EQ(s.inverse_diagonal(r.d), ok);
  r.zeroed = s.zeroed_equations();
  r.stats = s.statistics();
  return r;
}

std::vector<double> ramp(int n, double start = 1.0) {
  std::vector<double> b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[i] = start + 0.37 * i - 0.01 * i * i;
  return b;
}

// A saddle-point system: a positive-definite block with three constraint
// rows that have zero diagonals, as phantom-group constraints give.
Dense saddle_point() {
  const Dense k = test::random_spd(9, 2, 11);
  Dense m(12);
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) m(i, j) = k(i, j);
  const double b[3][9] = {
      {1, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 1, 0, 0, 0}, {0, 1, 0, 0, 1, 0, 1, 1, 1}};
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < 9; ++j)
      if (b[r][j] != 0) m.set_sym(9 + r, j, b[r][j]);
  return m;
}

// Mixed-model equations of a mean, a two-level fixed effect and three
// random levels: the mean's equation is the sum of the two level equations.
Dense redundant_mme(std::vector<double>& rhs) {
  struct Record {
    int level, animal;
    double y;
  };
  const Record recs[] = {{0, 0, 3.1}, {0, 1, 2.4}, {1, 1, 5.0},
                         {1, 2, 4.2}, {0, 2, 3.3}, {1, 0, 4.8}};
  Dense m(6);
  rhs.assign(6, 0.0);
  for (const Record& r : recs) {
    const int eq[3] = {0, 1 + r.level, 3 + r.animal};
    for (int p : eq) {
      rhs[p] += r.y;
      for (int q : eq) m(p, q) += 1.0;
    }
  }
  for (int a = 3; a < 6; ++a) m(a, a) += 2.0;  // variance ratio
  return m;
}

const FillOrdering kOrderings[] = {FillOrdering::approximate_minimum_degree,
                                   FillOrdering::approximate_minimum_fill,
                                   FillOrdering::quasi_dense_minimum_degree, FillOrdering::metis};

class EveryOrdering : public ::testing::TestWithParam<FillOrdering> {};
std::string ordering_name(const ::testing::TestParamInfo<FillOrdering>& info) {
  static const char* const names[] = {"AMD", "AMF", "QAMD", "METIS"};
  return names[static_cast<int>(info.param)];
}
INSTANTIATE_TEST_SUITE_P(DirectSolver, EveryOrdering, ::testing::ValuesIn(kOrderings),
                         ordering_name);

TEST_P(EveryOrdering, PositiveDefiniteMatchesDenseSolveAndInverse) {
  const Dense m = test::random_spd(40, 3, 1);
  const std::vector<double> b = ramp(40);
  const Solved r = solve_with(m, b, GetParam());
  EXPECT_LT(max_relative_difference(r.x, dense_solve(m, b)), 1e-10);
  EXPECT_LT(max_relative_difference(r.d, dense_inverse_diagonal(m)), 1e-10);
  EXPECT_TRUE(r.zeroed.empty());
  EXPECT_EQ(r.stats.negative_pivots, 0);
  EXPECT_GT(r.stats.factor_nonzeros, 0);
  EXPECT_LE(r.stats.backward_error, 4 * std::numeric_limits<double>::epsilon());
}

TEST_P(EveryOrdering, IndefiniteWithZeroDiagonalsMatchesDense) {
  const Dense m = saddle_point();
  const std::vector<double> b = ramp(12, -2.0);
  const Solved r = solve_with(m, b, GetParam());
  EXPECT_TRUE(r.zeroed.empty());
  EXPECT_EQ(r.stats.negative_pivots, 3);  // one per constraint row
  EXPECT_LT(max_relative_difference(r.x, dense_solve(m, b)), 1e-10);
  EXPECT_LT(max_relative_difference(r.d, dense_inverse_diagonal(m)), 1e-10);
}

TEST_P(EveryOrdering, RedundantEquationIsZeroedAndTheRestSolved) {
  std::vector<double> b;
  const Dense m = redundant_mme(b);
  const Solved r = solve_with(m, b, GetParam());
  ASSERT_EQ(r.zeroed.size(), 1u);
  const int k = r.zeroed[0] - 1;
  EXPECT_LE(k, 2);  // the mean or one of the two levels
  EXPECT_EQ(r.x[k], 0.0);
  EXPECT_EQ(r.d[k], 0.0);

  const Dense reduced = test::without(m, {k});
  std::vector<double> b_red, x_red, d_red;
  for (int i = 0; i < 6; ++i)
    if (i != k) {
      b_red.push_back(b[i]);
      x_red.push_back(r.x[i]);
      d_red.push_back(r.d[i]);
    }
  EXPECT_LT(max_relative_difference(x_red, dense_solve(reduced, b_red)), 1e-10);
  EXPECT_LT(max_relative_difference(d_red, dense_inverse_diagonal(reduced)), 1e-10);
  // The right-hand side is consistent, so the full equations hold too.
  for (int i = 0; i < 6; ++i) {
    double s = 0;
    for (int j = 0; j < 6; ++j) s += m(i, j) * r.x[j];
    EXPECT_NEAR(s, b[i], 1e-10 * std::fabs(b[i]));
  }
}

TEST(DirectSolver, SeveralRightHandSidesAtOnce) {
  const Dense m = saddle_point();
  std::vector<double> b = ramp(12);
  const std::vector<double> b2 = ramp(12, -5.0);
  b.insert(b.end(), b2.begin(), b2.end());
  b.insert(b.end(), 12, 0.0);  // a zero column gives zeros
  const Solved r = solve_with(m, b, FillOrdering::metis);
  EXPECT_LT(max_relative_difference(r.x, dense_solve(m, b)), 1e-10);
  EXPECT_TRUE(std::all_of(r.x.begin() + 24, r.x.end(), [](double v) { return v == 0.0; }));
}

// Refinement: none when no pivot was perturbed and the plain solution is
// backward stable; after zeroed (perturbed) pivots at most the allowed
// steps (two for the automatic setting 0), the columns refined together.
TEST(DirectSolver, RefinementOnlyWhereThePivotsWerePerturbed) {
  std::vector<double> mme_rhs;
  const Dense mme = redundant_mme(mme_rhs);
  const Dense spd = test::random_spd(60, 3, 5);
  struct Case {
    const Dense* m;
    std::int32_t allowed;
    bool zeroed;
    std::int32_t most;
  };
  const Case cases[] = {{&spd, 9, false, 0},
                        {&spd, 0, false, 0},
                        {&mme, 9, true, 9},
                        {&mme, 0, true, 2},
                        {&mme, 1, true, 1}};
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << t.m->n << ", allowed steps " << t.allowed);
    const Dense& m = *t.m;
    const int n = m.n;
    std::vector<double> b = t.zeroed ? mme_rhs : ramp(n);
    for (int c = 1; c < 3; ++c)
      for (int i = 0; i < n; ++i) b.push_back(b[i] * (c + 1) - c * 0.5);
    const CsrUpper csr = test::to_csr_upper(m);
    SparseDirectSolver s(
        DirectSolverOptions{.ordering = FillOrdering::metis, .refinement_steps = t.allowed});
    ASSERT_EQ(s.analyse(csr.n, csr.ia, csr.ja, csr.a), ok);
    ASSERT_EQ(s.factorise(csr.a), ok);
    std::vector<double> x(b.size());
    ASSERT_EQ(s.solve(b, x, 3), ok);
    ASSERT_EQ(s.zeroed_equations().empty(), !t.zeroed);
    EXPECT_LE(s.statistics().refinement_steps, t.most);
    // Every column solves the equations kept (the zeroed ones left out).
    std::vector<char> kept(static_cast<std::size_t>(n), 1);
    for (const std::int32_t e : s.zeroed_equations()) kept[e - 1] = 0;
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < n; ++i) {
        if (!kept[i]) {
          EXPECT_EQ(x[c * n + i], 0.0);
          continue;
        }
        double sum = 0, size = std::fabs(b[c * n + i]);
        for (int j = 0; j < n; ++j)
          if (kept[j]) {
            sum += m(i, j) * x[c * n + j];
            size += std::fabs(m(i, j) * x[c * n + j]);
          }
        EXPECT_LE(std::fabs(sum - b[c * n + i]), 1e-13 * size) << "column " << c << ", row " << i;
      }
  }
}

// A pivot below the null-pivot threshold zeroes its equation only where
// the solution without it satisfies that row too. The redundant equations
// with a right-hand side they do not hold keep the zeroed solution and say
// so; made nearly (not exactly) dependent, they are solved without zeroing
// and give the dense solution: at 1e-9 of the diagonal the dependency rule
// takes the pivot, at 1e-13 the solve without zeroing does.
TEST(DirectSolver, ZeroedEquationsMustBeDependent) {
  std::vector<double> b;
  const Dense exact = redundant_mme(b);
  Dense near = exact, nearer = exact;
  near(0, 0) += 1e-9 * near(0, 0);
  nearer(0, 0) += 1e-13 * nearer(0, 0);
  struct Case {
    const Dense* m;
    double shift;  // added to the mean's right-hand side
    std::int32_t zeroed, near_null;
    bool not_dependent;
  };
  const Case cases[] = {{&exact, 0.0, 1, 0, false},
                        {&exact, 1.0, 1, 0, true},
                        {&near, 1e-3, 0, 0, false},
                        {&nearer, 1e-3, 0, 1, false}};
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << "shift " << t.shift << ", near " << (t.m != &exact));
    std::vector<double> rhs = b;
    rhs[0] += t.shift;
    const Solved r = solve_with(*t.m, rhs, FillOrdering::metis);
    EXPECT_EQ(static_cast<std::int32_t>(r.zeroed.size()), t.zeroed);
    EXPECT_EQ(r.stats.zeroed_equations, t.zeroed);
    EXPECT_EQ(r.stats.near_null_pivots, t.near_null);
    EXPECT_EQ(r.stats.zeroed_not_dependent, t.not_dependent);
    if (t.not_dependent) EXPECT_GT(r.stats.all_rows_backward_error, 1e-3);
    if (!t.not_dependent) EXPECT_LT(r.stats.all_rows_backward_error, 1e-14);
    if (t.m != &exact) {
      EXPECT_LT(max_relative_difference(r.x, dense_solve(*t.m, rhs)), 1e-3);
      EXPECT_LT(max_relative_difference(r.d, dense_inverse_diagonal(*t.m)), 1e-3);
    }
    if (t.near_null > 0) {
      EXPECT_GT(r.stats.condition_estimate, 1e8);
      EXPECT_GT(r.stats.forward_error_bound, 0.0);
      EXPECT_LT(r.stats.forward_error_bound, 1.0);
    }
  }
}

// An exact and a near dependency together (confounded fixed effects in a
// model whose random part is nearly singular): the exact one stays zeroed,
// as a unit row, and the near one is solved without zeroing, so that the
// solution is that of the equations without the dependent one.
TEST(DirectSolver, ExactDependencyStaysZeroedWhenANearOneIsSolvedWithout) {
  std::vector<double> b;
  const Dense exact = redundant_mme(b);
  // Equation 7 nearly repeats equation 4 (a random level): column 7 is
  // column 4 with its diagonal 1e-13 larger.
  Dense m(7);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) m(i, j) = exact(i, j);
  for (int i = 0; i < 6; ++i) m.set_sym(6, i, exact(i, 3));
  m(6, 6) = exact(3, 3) * (1 + 1e-13);
  b.push_back(b[3] + 1e-3);
  const Solved r = solve_with(m, b, FillOrdering::metis);
  ASSERT_EQ(r.zeroed.size(), 1u);
  const int k = r.zeroed[0] - 1;
  EXPECT_LE(k, 2);  // the mean or one of the two levels
  EXPECT_EQ(r.x[k], 0.0);
  EXPECT_EQ(r.d[k], 0.0);
  EXPECT_EQ(r.stats.near_null_pivots, 1);
  EXPECT_FALSE(r.stats.zeroed_not_dependent);
  const Dense reduced = test::without(m, {k});
  std::vector<double> b_red, x_red;
  for (int i = 0; i < 7; ++i)
    if (i != k) {
      b_red.push_back(b[i]);
      x_red.push_back(r.x[i]);
    }
  EXPECT_LT(max_relative_difference(x_red, dense_solve(reduced, b_red)), 1e-3);
}

TEST(DirectSolver, MetisAndMinimumDegreeAgreeOnALargerSystem) {
  const Dense m = test::random_spd(400, 4, 7);
  const std::vector<double> b = ramp(400);
  const Solved md = solve_with(m, b, FillOrdering::quasi_dense_minimum_degree);
  const Solved nd = solve_with(m, b, FillOrdering::metis);
  EXPECT_LT(max_relative_difference(nd.x, md.x), 1e-12);
  EXPECT_LT(max_relative_difference(nd.d, md.d), 1e-12);
  EXPECT_LT(max_relative_difference(md.x, dense_solve(m, b)), 1e-10);
}

TEST(DirectSolver, NewValuesOnTheSamePatternAndSolveInPlace) {
  const Dense m = test::random_spd(30, 3, 5);
  CsrUpper c = test::to_csr_upper(m);
  SparseDirectSolver s;
  ASSERT_EQ(s.analyse(c.n, c.ia, c.ja), ok);  // no values: no matching
  ASSERT_EQ(s.factorise(c.a), ok);
  for (double& v : c.a) v *= 4.0;
  ASSERT_EQ(s.factorise(c.a), ok);
  const std::vector<double> b = ramp(30);
  std::vector<double> x = b;
  ASSERT_EQ(s.solve(x, x), ok);  // b and x the same array
  std::vector<double> expected = dense_solve(m, b);
  for (double& v : expected) v /= 4.0;
  EXPECT_LT(max_relative_difference(x, expected), 1e-10);
}

TEST(DirectSolver, RepeatedElementsAreAdded) {
  // Row 1 holds (1,2) twice, as the in-place conversion of the row lists
  // can leave it; the two halves add up to the single element.
  const std::vector<std::int32_t> ia{1, 4, 5}, ja{1, 2, 2, 2};
  const std::vector<double> a{4.0, 0.5, 0.5, 3.0}, b{1.0, 2.0};
  SparseDirectSolver s(DirectSolverOptions{.ordering = FillOrdering::metis});
  ASSERT_EQ(s.analyse(2, ia, ja, a), ok);
  ASSERT_EQ(s.factorise(a), ok);
  std::vector<double> x(2);
  ASSERT_EQ(s.solve(b, x), ok);
  EXPECT_NEAR(x[0], (3.0 * 1.0 - 1.0 * 2.0) / 11.0, 1e-15);
  EXPECT_NEAR(x[1], (4.0 * 2.0 - 1.0 * 1.0) / 11.0, 1e-15);
}

TEST(DirectSolver, EmptySystem) {
  SparseDirectSolver s;
  const std::vector<std::int32_t> ia{1};
  EXPECT_EQ(s.analyse(0, ia, {}), ok);
  EXPECT_EQ(s.factorise({}), ok);
  EXPECT_EQ(s.solve({}, {}, 1), ok);
  EXPECT_EQ(s.inverse_diagonal({}), ok);
}

TEST(DirectSolver, BadInputAndCallsOutOfOrderAreReported) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> ia, ja;
  };
  const Case cases[] = {
      {"row starts not from 1", {0, 2, 3}, {1, 2, 2}},
      {"decreasing row starts", {1, 3, 2}, {1, 2, 2}},
      {"column below the diagonal", {1, 2, 4}, {1, 1, 2}},
      {"column beyond the order", {1, 3, 4}, {1, 3, 2}},
      {"too few columns", {1, 3, 5}, {1, 2, 2}},
  };
  for (const Case& c : cases) {
    SparseDirectSolver s;
    EXPECT_EQ(s.analyse(2, c.ia, c.ja), input_inconsistent) << c.what;
    EXPECT_FALSE(s.analysed()) << c.what;
  }
  SparseDirectSolver s;
  std::vector<double> v(2), a{2.0, 1.0, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(s.factorise(a), wrong_order);
  const std::vector<std::int32_t> ia{1, 3, 4}, ja{1, 2, 2};
  ASSERT_EQ(s.analyse(2, ia, ja), ok);
  EXPECT_EQ(s.solve(v, v), wrong_order);
  EXPECT_EQ(s.inverse_diagonal(v), wrong_order);
  EXPECT_EQ(s.factorise(a), factorisation_failed);  // NaN
  a[2] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(s.factorise(a), factorisation_failed);
  a[2] = 3.0;
  EXPECT_EQ(s.factorise(a), ok);
  EXPECT_EQ(s.solve(v, v, -1), input_inconsistent);
}

}  // namespace
}  // namespace zav::solve
