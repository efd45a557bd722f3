// The entry end to end: ordering, factorisation, solves, determinants, the
// check of a solution, the workspace protocol and the matrix checks.
#include "sparse/spfac/spfac.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "spfac_driver.h"

namespace {

using spfac_test::Driver;
using zav::test::CsrUpper;
using zav::test::Dense;
using zav::test::to_csr_upper;

std::vector<double> times(const Dense& m, const std::vector<double>& x) {
  std::vector<double> b(static_cast<std::size_t>(m.n), 0.0);
  for (int i = 0; i < m.n; ++i)
    for (int j = 0; j < m.n; ++j)
      b[static_cast<std::size_t>(i)] += m(i, j) * x[static_cast<std::size_t>(j)];
  return b;
}

std::vector<double> right_hand_side(int n) {
  std::vector<double> b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    b[static_cast<std::size_t>(i)] = 1.5 + 0.25 * ((i * 7) % 5) + 0.03 * i;
  return b;
}

// Options 10, 20, 40, 50, 54, 55 on full-rank matrices, from a workspace
// far too small: every phase asks for more and is repeated.
TEST(Spfac, FullRankSolveAndDeterminants) {
  for (const Dense& m : {zav::test::random_spd(40, 3, 11), zav::test::random_spd(120, 5, 12)}) {
    Driver d(to_csr_upper(m), 8);
    d.factorise();
    EXPECT_GE(d.retries, 3);
    EXPECT_EQ(d.x.rank, m.n);
    const std::vector<double> b = right_hand_side(m.n);
    EXPECT_LT(zav::test::max_relative_difference(d.solve(b), zav::test::dense_solve(m, b)), 1e-12);
    std::vector<double> r(1);
    d.x.sol = r;
    d.run(55);
    EXPECT_NEAR(r[0], spfac_test::dense_logdet(m), 1e-10 * std::fabs(r[0]) + 1e-10);
    d.run(54);
    EXPECT_NEAR(std::log(r[0]), spfac_test::dense_logdet(m), 1e-9 * std::fabs(std::log(r[0])));
  }
}

// A rank-deficient MME: the crossed fixed factors have one dependency. One
// fixed-effect equation is zeroed; the others match a dense solve of the
// kept equations, and the log-determinant is that of the kept equations.
TEST(Spfac, RankDeficientMixedModelEquations) {
  const Dense m = spfac_test::animal_model_mme();
  Driver d(to_csr_upper(m), 8);
  d.factorise();
  ASSERT_EQ(d.x.rank, m.n - 1);
  const std::vector<double> b = times(m, right_hand_side(m.n));  // consistent
  const std::vector<double> x = d.solve(b);
  std::vector<int> zero;
  for (int i = 0; i < m.n; ++i)
    if (x[static_cast<std::size_t>(i)] == 0.0) zero.push_back(i);
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_LT(zero[0], 7) << "the dependent equation is a fixed-effect one";
  const Dense kept = zav::test::without(m, zero);
  std::vector<double> bk, xk;
  for (int i = 0; i < m.n; ++i)
    if (i != zero[0]) {
      bk.push_back(b[static_cast<std::size_t>(i)]);
      xk.push_back(x[static_cast<std::size_t>(i)]);
    }
  EXPECT_LT(zav::test::max_relative_difference(xk, zav::test::dense_solve(kept, bk)), 1e-11);
  std::vector<double> r(1);
  d.x.sol = r;
  d.run(55);
  EXPECT_NEAR(r[0], spfac_test::dense_logdet(kept), 1e-10);

  // Option 56 on the caller's solution: N lines, FLAG 0, V_RHS(1) the mean
  // absolute deviation; a wrong solution fails the check.
  std::vector<double> sol = x, rhs = b;
  d.x.sol = sol;
  d.x.v_rhs = rhs;
  d.call(56);
  EXPECT_EQ(d.x.flag, 0);
  EXPECT_LT(rhs[0], 1e-12);
  EXPECT_GE(rhs[0], 0.0);
  sol[3] += 1.0;
  rhs = b;
  d.call(56);
  EXPECT_EQ(d.x.flag, 1);
  EXPECT_GT(rhs[0], 1e-8);
  const std::string msg = d.messages();
  EXPECT_NE(msg.find("ERROR in CHECKB: not accurate solution"), std::string::npos);
  EXPECT_NE(msg.find("observed deviation = "), std::string::npos);
}

TEST(Spfac, SingularTwoByTwo) {
  Dense m(2);
  m(0, 0) = 4;
  m(1, 1) = 1;
  m.set_sym(0, 1, 2);
  Driver d(to_csr_upper(m));
  d.factorise();
  EXPECT_EQ(d.workspace()[0], 2);  // PERM(1): equation 2 first
  EXPECT_EQ(d.x.rank, 1);
  EXPECT_EQ(d.solve({2, 1}), (std::vector<double>{0, 1}));
  std::vector<double> r(1);
  d.x.sol = r;
  d.run(54);
  EXPECT_EQ(r[0], 1.0);
  d.run(55);
  EXPECT_EQ(r[0], 0.0);
}

// The pivot rules at their boundaries: the absolute threshold is 1e-8 in
// single precision, strict; NaN is rejected.
TEST(Spfac, AbsolutePivotThreshold) {
  const double limit = static_cast<double>(1e-8f);
  struct Case {
    double diag;
    std::int32_t rank;
  };
  for (const Case& c :
       {Case{5e-9, 1}, Case{1e-8, 2}, Case{std::nextafter(limit, 1.0), 2}, Case{limit, 1},
        Case{std::numeric_limits<double>::quiet_NaN(), 1}, Case{-1.0, 1}}) {
    Dense m(2);
    m(0, 0) = 3;
    m(1, 1) = c.diag;
    Driver d(to_csr_upper(m));
    d.factorise();
    EXPECT_EQ(d.x.rank, c.rank) << c.diag;
    const std::vector<double> x = d.solve({3, 1});
    EXPECT_EQ(x[0], 1.0);
    if (c.rank == 1) {
      EXPECT_EQ(x[1], 0.0);
    }
    std::vector<double> r(1);
    d.x.sol = r;
    d.run(55);
    EXPECT_NEAR(r[0], c.rank == 1 ? std::log(3.0) : std::log(3.0) + std::log(c.diag), 1e-14);
  }
}

// With the scales of the equations given, the absolute threshold is 1e-8
// times each equation's scale: the diagonal 5e-9 that the package alone
// rejects is accepted at the scale 1e-4 (its group recorded in other units)
// and 2e-4 is rejected at the scale 1e5; an empty row stays rejected.
TEST(Spfac, AbsolutePivotThresholdTimesTheScale) {
  struct Case {
    double diag, scale;
    std::int32_t rank;
  };
  for (const Case& c : {Case{5e-9, 1e-4, 2}, Case{5e-9, 1.0, 1}, Case{2e-4, 1e5, 1},
                        Case{2e-3, 1e5, 2}, Case{0.0, 1e-12, 1}}) {
    Dense m(2);
    m(0, 0) = 3;
    m(1, 1) = c.diag;
    Driver d(to_csr_upper(m));
    const std::vector<double> scale{1.0, c.scale};
    d.x.pivot_scale = scale;
    d.factorise();
    EXPECT_EQ(d.x.rank, c.rank) << c.diag << " at " << c.scale;
  }
}

// The relative rule a - s > 1e-10 a is strict: the smallest a that passes
// it is accepted, and the double just below is rejected. A reduced pivot
// 5e-10 of its diagonal is no dependency (the tolerance 1e-7 rejected it);
// at the scale 1e-7 its l_jj is below 1e-8 and the stored form still takes
// it, so that the solution of the ill-conditioned pair is found.
TEST(Spfac, RelativePivotThreshold) {
  // A = s [[a, 1], [1, 1]]: equation 2 comes first, then the reduced pivot
  // of equation 1 is s (a - 1).
  double a = 1.0 + 1e-10;
  while (a - 1.0 > 1e-10 * a) a = std::nextafter(a, 0.0);
  while (!(a - 1.0 > 1e-10 * a)) a = std::nextafter(a, 2.0);
  for (const auto& [value, rank] : {std::pair{a, 2}, std::pair{std::nextafter(a, 0.0), 1}}) {
    Dense m(2);
    m(0, 0) = value;
    m(1, 1) = 1;
    m.set_sym(0, 1, 1);
    Driver d(to_csr_upper(m));
    d.factorise();
    EXPECT_EQ(d.x.rank, rank);
  }
  for (const double s : {1.0, 1e-7}) {
    Dense m(2);
    m(0, 0) = s * (1.0 + 5e-10);
    m(1, 1) = s;
    m.set_sym(0, 1, s);
    Driver d(to_csr_upper(m));
    d.factorise();
    EXPECT_EQ(d.x.rank, 2) << s;
    // b = A (1, 1).
    const std::vector<double> x = d.solve({m(0, 0) + s, 2 * s});
    EXPECT_NEAR(x[0], 1.0, 1e-4) << s;
    EXPECT_NEAR(x[1], 1.0, 1e-4) << s;
  }
}

// Either triangle gives the same factor, solution, determinant and rank.
TEST(Spfac, LowerTriangleEqualsUpper) {
  const Dense m = spfac_test::animal_model_mme();
  Driver up(to_csr_upper(m)), low(spfac_test::to_csr_lower(m));
  up.factorise();
  low.factorise();
  EXPECT_EQ(up.x.rank, low.x.rank);
  const std::vector<double> b = right_hand_side(m.n);
  EXPECT_EQ(up.solve(b), low.solve(b));
  std::vector<double> r1(1), r2(1);
  up.x.sol = r1;
  low.x.sol = r2;
  up.run(55);
  low.run(55);
  EXPECT_EQ(r1[0], r2[0]);
}

// A new set of values on the same pattern needs only option 40; a row that
// then stores no diagonal gets 0 there (a dependent equation), not the
// diagonal of the earlier factorisation.
TEST(Spfac, RefactoriseAndRowWithoutDiagonal) {
  Dense m = zav::test::random_spd(30, 3, 5);
  Driver d(to_csr_upper(m));
  d.factorise();
  ASSERT_EQ(d.x.rank, 30);
  // Same pattern, new values.
  Dense m2 = m;
  for (int i = 0; i < m.n; ++i) m2(i, i) *= 2;
  d.set_matrix(to_csr_upper(m2));
  d.run(40);
  const std::vector<double> b = right_hand_side(m.n);
  EXPECT_LT(zav::test::max_relative_difference(d.solve(b), zav::test::dense_solve(m2, b)), 1e-12);
  // Equation 6 (1-based) without a stored diagonal: the same pattern
  // graph, so only option 40 is repeated.
  CsrUpper c = to_csr_upper(m2);
  CsrUpper cut{c.n, {1}, {}, {}};
  for (int i = 1; i <= c.n; ++i) {
    for (int p = c.ia[static_cast<std::size_t>(i - 1)]; p < c.ia[static_cast<std::size_t>(i)]; ++p)
      if (!(i == 6 && c.ja[static_cast<std::size_t>(p - 1)] == 6)) {
        cut.ja.push_back(c.ja[static_cast<std::size_t>(p - 1)]);
        cut.a.push_back(c.a[static_cast<std::size_t>(p - 1)]);
      }
    cut.ia.push_back(static_cast<std::int32_t>(cut.ja.size()) + 1);
  }
  d.set_matrix(cut);
  d.run(40);
  EXPECT_EQ(d.x.rank, 29);
  EXPECT_EQ(d.solve(b)[5], 0.0);
}

// Positions stored twice (a repeated entry, a pair in both triangles) and
// column numbers outside 1..N are reported, not factorised.
TEST(Spfac, MatrixErrorsAreReported) {
  struct Case {
    const char* what;
    CsrUpper m;
    std::int32_t option;  // the option that reports it
  };
  const std::vector<Case> cases = {
      {"repeated off-diagonal", {3, {1, 4, 5, 6}, {1, 2, 2, 2, 3}, {4, 1, 1, 4, 4}}, 10},
      {"both triangles", {3, {1, 3, 5, 6}, {1, 2, 1, 2, 3}, {4, 1, 1, 4, 4}}, 10},
      {"repeated diagonal", {3, {1, 3, 4, 5}, {1, 1, 2, 3}, {4, 1, 4, 4}}, 40},
      {"column outside", {3, {1, 3, 4, 5}, {1, 4, 2, 3}, {4, 1, 4, 4}}, 10},
      {"descending row starts", {3, {1, 3, 2, 5}, {1, 2, 2, 3}, {4, 1, 4, 4}}, 10},
  };
  for (const Case& c : cases) {
    Driver d(c.m);
    for (std::int32_t option : {10, 20, 40}) {
      if (option < c.option) {
        d.run(option);
        continue;
      }
      for (int attempt = 0; attempt < 3; ++attempt) {
        d.call(option);
        if (d.x.flag != option * 100 + 1) break;
        d.set_words(static_cast<std::size_t>(d.x.needed));
      }
      EXPECT_EQ(d.x.flag, zav::spfac::kFlagBadInput) << c.what;
      EXPECT_NE(d.messages().find("SPFAC: "), std::string::npos) << c.what;
      break;
    }
  }
  // Option 20 after an ordering read back for a matrix stored twice.
  Driver good(CsrUpper{3, {1, 3, 4, 5}, {1, 2, 2, 3}, {4, 1, 4, 4}});
  good.run(10);
  Driver twice(CsrUpper{3, {1, 3, 5, 6}, {1, 2, 1, 2, 3}, {4, 1, 1, 4, 4}});
  twice.set_words(200);
  twice.x.ioor = good.ordering_unit;
  twice.call(70);
  ASSERT_EQ(twice.x.flag, 0);
  twice.call(20);
  EXPECT_EQ(twice.x.flag, zav::spfac::kFlagBadInput);
}

// Every tested phase answers a workspace one word short with
// OPTION*100 + 1 and NEEDED, and succeeds with exactly NEEDED words; a
// failed test raises MAX_NEEDED and leaves TIME_TOTAL alone. Options 50,
// 56 and 70 test their workspace too.
TEST(Spfac, WorkspaceOneWordShort) {
  const Dense m = zav::test::random_spd(25, 3, 9);
  Driver d(to_csr_upper(m));
  std::vector<double> sol = right_hand_side(m.n), rhs = times(m, sol);
  d.x.sol = sol;
  d.x.v_rhs = rhs;
  d.set_words(100000);
  for (std::int32_t option : {10, 70, 20, 40, 50, 56}) {
    d.x.navail = 1;
    d.call(option);
    ASSERT_EQ(d.x.flag, option * 100 + 1) << option;
    const std::int32_t need = d.x.needed;
    d.x.navail = need - 1;
    const double total = d.st.time_total;
    d.call(option);
    EXPECT_EQ(d.x.flag, option * 100 + 1) << option;
    EXPECT_EQ(d.x.needed, need);
    EXPECT_GE(d.st.max_needed, need);
    EXPECT_EQ(d.st.time_total, total);
    d.x.navail = need;
    if (option == 56) {
      sol = right_hand_side(m.n);
      rhs = times(m, sol);
      d.x.sol = sol;
      d.x.v_rhs = rhs;
    }
    d.call(option);
    EXPECT_EQ(d.x.flag, 0) << option;
    if (option == 40) {
      EXPECT_EQ(d.x.rank, m.n);
    }
  }
}

// Needs past 2^31 - 1 words are a failure of their own, not an overflow.
TEST(Spfac, NeedBeyondTheLargestWorkspace) {
  zav::spfac::SpfacArgs x;
  std::vector<std::int32_t> ws(10);
  std::vector<std::int32_t> ia(2, 1);
  std::vector<double> sol(1);
  x.iwksp = ws;
  x.navail = 10;
  x.ia = ia;
  x.sol = sol;
  zav::spfac::SpfacState st;
  x.n = 1'200'000'000;
  x.option = 70;
  zav::spfac::SPFAC(st, x);
  EXPECT_EQ(x.flag, 7002);
  EXPECT_EQ(x.needed, 2147483647);
  EXPECT_EQ(st.max_needed, 2'400'000'001);
  x.n = 1;
  st.nze_factor = 1'500'000'000;
  x.option = 50;
  zav::spfac::SPFAC(st, x);
  EXPECT_EQ(x.flag, 5002);
}

TEST(Spfac, FirstCallClearsTheWorkspaceAndUnknownOptions) {
  Driver d(to_csr_upper(zav::test::random_spd(5, 2, 3)));
  d.set_words(1000);
  std::fill(d.workspace().begin(), d.workspace().end(), 7);
  for (std::int32_t option : {11, 30, 53, 57, 62, 81}) {
    d.call(option);
    EXPECT_EQ(d.x.flag, -99);
  }
  EXPECT_EQ(std::count(d.workspace().begin(), d.workspace().end(), 0), 1000);
  d.set_words(2000);
  std::fill(d.workspace().begin(), d.workspace().end(), 7);
  d.call(11);
  EXPECT_EQ(std::count(d.workspace().begin(), d.workspace().end(), 7),
            2000);  // only the first call clears
  EXPECT_NE(d.messages().find("option no.           11  not implemented"), std::string::npos)
      << d.messages();
}

}  // namespace
