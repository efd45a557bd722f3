// The semidefinite Cholesky family in every storage, form and precision,
// against independent products and LAPACK on random positive definite
// matrices, and against hand-worked semidefinite cases.
#include "common/dense/semidefinite.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <type_traits>
#include <vector>

#include "common/dense/dense_test_support.h"

namespace {

using namespace zav::dense;
using dense_ref::max_diff;
using zav::Array1;
using zav::Array2;

// Ways of reaching a member: in place on full storage, in place on packed
// storage, function of a packed argument, function of a full argument.
enum class Form { core, packed, packed_fn, full_fn };
// Loop order for the checks. Only the core and packed forms hand back a rank of the factor and the
// inverse, so the loops must accept -1 from the other two.
const Form kForms[] = {Form::core, Form::packed, Form::packed_fn, Form::full_fn};
const char* form_name(Form f) {
  switch (f) {
    case Form::core:
      return "core";
    case Form::packed:
      return "packed";
    case Form::packed_fn:
      return "packed function";
    case Form::full_fn:
      return "full function";
  }
  return "";
}

// Column-wise packed lower triangle, written out independently of the module.
template <class T>
std::vector<T> colpack(const Array2<double>& a) {
  // Walks down each column from the diagonal, so order 3 gives a11, a21, a31, a22, a32, a33. Only
  // the lower triangle of a is read, and each element is rounded to T here.
  std::vector<T> p;
  for (std::int64_t j = 1; j <= a.rows(); ++j)
    for (std::int64_t i = j; i <= a.rows(); ++i) p.push_back(static_cast<T>(a(i, j)));
  return p;
}
// Reverses colpack. With lower_only the upper triangle stays zero, as a factor needs; otherwise
// each element is mirrored, as an inverse needs. It reads n(n+1)/2 elements and ignores what
// follows them, so run_sym can pass a vector that still has its marker at the end.
template <class T>
Array2<double> colunpack(const std::vector<T>& p, std::int64_t n, bool lower_only) {
  Array2<double> a(n, n, 0.0);
  std::size_t k = 0;
  for (std::int64_t j = 1; j <= n; ++j)
    for (std::int64_t i = j; i <= n; ++i) {
      a(i, j) = p[k++];
      if (!lower_only) a(j, i) = a(i, j);
    }
  return a;
}

// A full-storage input whose upper triangle holds rubbish: only the lower
// triangle may be read.
template <class T>
Array2<T> with_rubbish_above(const Array2<double>& a) {
  Array2<T> r = dense_ref::convert<T>(a);
  // Starts at column 2 because column 1 has nothing above the diagonal. If a routine read one of
  // these elements, the 99 would spoil the products checked later.
  for (std::int64_t j = 2; j <= a.cols(); ++j)
    for (std::int64_t i = 1; i < j; ++i) r(i, j) = T(99);
  return r;
}

// SYM_CHOL or SYM_GINV through one form; returns the full result (for the
// packed forms the lower triangle, mirrored for the inverse) and the rank
// (-1 where the form has none).
template <class T>
Array2<double> run_sym(detail::SymOp op, Form form, const Array2<double>& a, int& rank) {
  constexpr bool s = std::is_same_v<T, float>;
  const bool chol = op == detail::SymOp::chol;
  const std::int64_t n = a.rows();
  std::int32_t r = -7;
  // Stays -1 in the two function forms, which return no rank; the callers test rank >= 0 before
  // comparing it.
  rank = -1;
  switch (form) {
    case Form::core: {
      Array2<T> m = with_rubbish_above<T>(a);
      if constexpr (s)
        chol ? SYM_CHOL_S(m, &r) : SYM_GINV_S(m, &r);
      else
        chol ? SYM_CHOL_D(m, &r) : SYM_GINV_D(m, &r);
      rank = r;
      // The whole array is returned, upper triangle included. The 99s must therefore have been
      // replaced, by zeros for the factor and by the mirrored elements for the inverse, or the
      // callers' checks fail.
      return dense_ref::convert<double>(m);
    }
    case Form::packed: {
      std::vector<T> p = colpack<T>(a);
      p.push_back(T(-5));  // behind the triangle: kept
      if constexpr (s)
        chol ? SYM_CHOL_SP(p, &r) : SYM_GINV_SP(p, &r);
      else
        chol ? SYM_CHOL_DP(p, &r) : SYM_GINV_DP(p, &r);
      EXPECT_EQ(p.back(), T(-5));
      rank = r;
      return colunpack(p, n, chol);
    }
    case Form::packed_fn: {
      const std::vector<T> p = colpack<T>(a);
      Array1<T> res;
      if constexpr (s)
        res = chol ? SYM_CHOL_SF(p) : SYM_GINV_SF(p);
      else
        res = chol ? SYM_CHOL_DF(p) : SYM_GINV_DF(p);
      // The argument is packed afresh from a and compared exactly, which shows that the function
      // form worked on its own copy.
      EXPECT_EQ(colpack<T>(a), p);
      return colunpack(res.vec(), n, chol);
    }
    case Form::full_fn: {
      const Array2<T> m = with_rubbish_above<T>(a);
      Array2<T> res;
      if constexpr (s)
        res = chol ? SYM_CHOL_FS(m) : SYM_GINV_FS(m);
      else
        res = chol ? SYM_CHOL_FD(m) : SYM_GINV_FD(m);
      // The difference must be exactly zero, so the rubbish above the diagonal has to survive in
      // the argument as well.
      EXPECT_EQ(max_diff(m, with_rubbish_above<T>(a)), 0.0);
      return dense_ref::convert<double>(res);
    }
  }
  return {};
}

// SYM_SOLVE through its members: the packed and full subroutines and the
// functions, and the cores.
template <class T>
std::vector<double> run_solve(Form form, const Array2<double>& a, const std::vector<double>& b,
                              int& rank) {
  constexpr bool s = std::is_same_v<T, float>;
  std::vector<T> bt(b.begin(), b.end());
  // The packed subroutine receives x as a separate output. An element it failed to write would
  // keep the value 123 and show up in the comparison with the expected solution.
  std::vector<T> x(b.size(), T(123));
  std::int32_t r = -7;
  rank = -1;
  switch (form) {
    case Form::core: {
      Array2<T> m = with_rubbish_above<T>(a);
      // The core solves in place: x goes in as the right-hand side and comes back as the solution.
      x = bt;
      if constexpr (s)
        SYM_SOLVE_S(m, x, &r);
      else
        SYM_SOLVE_D(m, x, &r);
      rank = r;
      break;
    }
    case Form::packed: {
      const std::vector<T> p = colpack<T>(a);
      if constexpr (s)
        SYM_SOLVE_SP(p, bt, x, &r);
      else
        SYM_SOLVE_DP(p, bt, x, &r);
      rank = r;
      break;
    }
    case Form::packed_fn: {
      const std::vector<T> p = colpack<T>(a);
      Array1<T> res;
      if constexpr (s)
        res = SYM_SOLVE_SF(p, bt);
      else
        res = SYM_SOLVE_DF(p, bt);
      x = res.vec();
      break;
    }
    case Form::full_fn: {
      const Array2<T> m = with_rubbish_above<T>(a);
      // Full storage has both a subroutine and a function, and this branch runs the two on the
      // same input. The results must agree bit for bit, so either may be returned; the rank comes
      // from the subroutine, since the function gives none.
      std::vector<T> y(b.size());
      if constexpr (s) {
        SYM_SOLVE_FS(m, bt, y, &r);
        x = SYM_SOLVE_SW(m, bt).vec();
      } else {
        SYM_SOLVE_FD(m, bt, y, &r);
        x = SYM_SOLVE_DW(m, bt).vec();
      }
      EXPECT_EQ(x, y) << "the subroutine and the function on full storage differ";
      EXPECT_EQ(max_diff(m, with_rubbish_above<T>(a)), 0.0);
      rank = r;
      break;
    }
  }
  return std::vector<double>(x.begin(), x.end());
}

// The determinant has only a packed and a full member in each precision, so a flag takes the place
// of Form. Both inputs are const and no rank is returned.
template <class T>
double run_det(bool packed, const Array2<double>& a) {
  if (packed) {
    const std::vector<T> p = colpack<T>(a);
    if constexpr (std::is_same_v<T, float>)
      return SYM_DET_SP(p);
    else
      return SYM_DET_DP(p);
  }
  const Array2<T> m = with_rubbish_above<T>(a);
  if constexpr (std::is_same_v<T, float>)
    return SYM_DET_S(m);
  else
    return SYM_DET_D(m);
}

// Judges each result by a property that defines it instead of by stored values: L L^T = A, A G =
// I, A x = b, and the ratio of the determinant to LAPACK's. The bounds grow with the order n, as
// rounding errors add up over longer sums.
template <class T>
void check_random_pd(double tol) {
  for (int n = 1; n <= 8; ++n) {
    // The seed depends on the order alone, so each order has its own matrix, and all forms and
    // both precisions start from the same one.
    const Array2<double> a = dense_ref::random_pd(n, 100u + static_cast<unsigned>(n));
    const Array2<double> id = dense_ref::identity(n);
    std::vector<double> b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = 1.0 + i * 0.5;
    for (Form f : kForms) {
      SCOPED_TRACE(testing::Message() << "order " << n << ", " << form_name(f));
      int rank = 0;
      const Array2<double> l = run_sym<T>(detail::SymOp::chol, f, a, rank);
      if (rank >= 0) {
        EXPECT_EQ(rank, n);
      }
      // The product uses all of l, so elements left above the diagonal would disturb it; the loop
      // after it demands exact zeros there.
      EXPECT_LT(max_diff(dense_ref::product(l, dense_ref::transpose(l)), a), tol * n);
      for (int j = 2; j <= n; ++j)
        for (int i = 1; i < j; ++i) EXPECT_EQ(l(i, j), 0.0);

      const Array2<double> g = run_sym<T>(detail::SymOp::ginv, f, a, rank);
      if (rank >= 0) {
        EXPECT_EQ(rank, n);
      }
      EXPECT_LT(max_diff(dense_ref::product(a, g), id), tol * n);
      // An exact zero is asked for, not a small difference: both triangles must hold the same
      // bits. For the packed forms colunpack does the mirroring, so the check bears on the core
      // and full forms.
      EXPECT_EQ(max_diff(g, dense_ref::transpose(g)), 0.0) << "not exactly symmetric";

      const std::vector<double> x = run_solve<T>(f, a, b, rank);
      if (rank >= 0) {
        EXPECT_EQ(rank, n);
      }
      // Compares A x with b, so no reference solution is needed. The bound is ten times wider than
      // for the products, and b itself reaches 4.5 at order 8.
      for (int i = 1; i <= n; ++i) {
        double ax = 0.0;
        for (int k = 1; k <= n; ++k) ax += a(i, k) * x[static_cast<std::size_t>(k - 1)];
        EXPECT_NEAR(ax, b[static_cast<std::size_t>(i - 1)], tol * n * 10);
      }
    }
    const double det = dense_ref::lapack_det(a);
    // A ratio is compared because the size of the determinant changes with the matrix and its
    // order, which an absolute bound could not follow.
    EXPECT_NEAR(run_det<T>(false, a) / det, 1.0, tol * n);
    EXPECT_NEAR(run_det<T>(true, a) / det, 1.0, tol * n);
  }
}

TEST(SemidefiniteFamily, AgreesWithLapackOnRandomPositiveDefiniteMatricesDouble) {
  check_random_pd<double>(1e-12);
}
TEST(SemidefiniteFamily, AgreesWithLapackOnRandomPositiveDefiniteMatricesSingle) {
  check_random_pd<float>(2e-5);
}

// Hand-worked semidefinite cases: factor, rank, inverse, solve, determinant.
struct Case {
  // Expected values for one matrix a: l is the factor, g the generalized inverse, x the solution
  // for right-hand side b. det is the product of the accepted pivots only, so it is 1 when none is
  // accepted.
  const char* name;
  Array2<double> a;
  Array2<double> l;
  int rank;
  Array2<double> g;
  std::vector<double> b, x;
  double det;
};

using dense_ref::diag3;
using dense_ref::mat3;

// A rejected pivot leaves a zero row in the factor, a zero row and column in the inverse and a
// zero in the solution. In the first case pivot 2 is 1 - 1 * 1 = 0, so it is rejected: x = (1/1,
// 0, 8/4) = (1, 0, 2), whatever b(2) = 7 says, and the determinant is 1 * 4 = 4.
std::vector<Case> semidefinite_cases() {
  return {
      {"dependent second row",
       mat3({1, 1, 0, 1, 1, 0, 0, 0, 4}),
       diag3(1, 0, 2),
       2,
       diag3(1, 0, 0.25),
       {1, 7, 8},
       {1, 0, 2},
       4},
      // L(2,1) = 1 is computed, then cleared with its rejected row.
      {"row cleared after its pivot",
       mat3({4, 2, 0, 2, 1, 0, 0, 0, 9}),
       diag3(2, 0, 3),
       2,
       diag3(0.25, 0, 1.0 / 9),
       {2, 5, 9},
       {0.5, 0, 1},
       36},
      {"zero matrix", diag3(0, 0, 0), diag3(0, 0, 0), 0, diag3(0, 0, 0), {1, 2, 3}, {0, 0, 0}, 1},
      {"identity", diag3(1, 1, 1), diag3(1, 1, 1), 3, diag3(1, 1, 1), {1, 2, 3}, {1, 2, 3}, 1},
      // 1e-15 is accepted; 0.9e-15 and a negative pivot of -0.9e-15 are rejected without a report.
      {"tolerance boundary",
       diag3(1e-15, -0.9e-15, 5),
       diag3(std::sqrt(1e-15), 0, std::sqrt(5.0)),
       2,
       diag3(1e15, 0, 0.2),
       {1, 1, 1},
       {1e15, 0, 0.2},
       5e-15},
      {"all below tolerance",
       diag3(0.9e-15, 0, 0),
       diag3(0, 0, 0),
       0,
       diag3(0, 0, 0),
       {1, 1, 1},
       {0, 0, 0},
       1},
  };
}

template <class T>
void check_cases(double rel) {
  for (const Case& c : semidefinite_cases()) {
    for (Form f : kForms) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << form_name(f));
      int rank = 0;
      const Array2<double> l = run_sym<T>(detail::SymOp::chol, f, c.a, rank);
      if (rank >= 0) {
        EXPECT_EQ(rank, c.rank);
      }
      const Array2<double> g = run_sym<T>(detail::SymOp::ginv, f, c.a, rank);
      if (rank >= 0) {
        EXPECT_EQ(rank, c.rank);
      }
      const std::vector<double> x = run_solve<T>(f, c.a, c.b, rank);
      if (rank >= 0) {
        EXPECT_EQ(rank, c.rank);
      }
      for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) {
          // The bound is relative because expected values run from about 3e-8 to 1e15 across the
          // cases. Where zero is expected the bound shrinks to 1e-300, so in practice the result
          // must be exactly zero.
          EXPECT_NEAR(l(i, j), c.l(i, j), rel * std::fabs(c.l(i, j)) + 1e-300) << i << "," << j;
          EXPECT_NEAR(g(i, j), c.g(i, j), rel * std::fabs(c.g(i, j)) + 1e-300) << i << "," << j;
        }
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], c.x[i], rel * std::fabs(c.x[i]) + 1e-300) << i;
    }
    // Stands outside the loop over forms, as run_det has only the two storage variants. Every
    // expected determinant is positive, so rel * c.det is a usable bound.
    EXPECT_NEAR(run_det<T>(false, c.a), c.det, rel * c.det) << c.name;
    EXPECT_NEAR(run_det<T>(true, c.a), c.det, rel * c.det) << c.name;
  }
}

TEST(SemidefiniteFamily, HandWorkedSemidefiniteCasesDouble) {
  check_cases<double>(1e-14);
}
TEST(SemidefiniteFamily, HandWorkedSemidefiniteCasesSingle) {
  check_cases<float>(1e-6);
}

TEST(SemidefiniteFamily, OrderZeroAndNonTriangularPackedLengths) {
  std::int32_t rank = -1;
  // Three columns but no rows: the order follows the rows and is 0. The rank starts at -1, so the
  // 0 must have been written by the call.
  Array2<double> empty(0, 3);
  SYM_CHOL_D(empty, &rank);
  EXPECT_EQ(rank, 0);
  EXPECT_EQ(SYM_DET_D(empty), 1.0);
  // x is longer than the order. Elements beyond the order come back as zero instead of keeping 5
  // and 6.
  std::vector<double> x{5, 6};
  SYM_SOLVE_D(empty, x, &rank);
  EXPECT_EQ(x, (std::vector<double>{0, 0}));

  // Length 8 holds the triangle of order 3 (6 elements) and two more.
  std::vector<double> p{4, 2, 0, 1, 0, 9, 77, 88};
  // Column 1 is (4, 2, 0), so pivot 2 is 1 - (2/2)^2 = 0 and is rejected. That leaves rank 2 and
  // the inverse diag(1/4, 0, 1/9), with 77 and 88 untouched behind it.
  SYM_GINV_DP(p, &rank);
  EXPECT_EQ(rank, 2);
  EXPECT_EQ(p, (std::vector<double>{0.25, 0, 0, 0, 0, 1.0 / 9, 77, 88}));
  // The right-hand side has four elements for order 3: x = (2/4, 0, 9/9), and the surplus fourth
  // element becomes 0.
  EXPECT_EQ(
      SYM_SOLVE_DF(std::vector<double>{4, 2, 0, 1, 0, 9, 77, 88}, std::vector<double>{2, 5, 9, 3})
          .vec(),
      (std::vector<double>{0.5, 0, 1, 0}));
}

TEST(SemidefiniteFamily, WorksOnStridedSections) {
  // The 3 x 3 matrix sits in every second row and column of a 6 x 6 array.
  Array2<double> big(6, 6, -1.0);
  const Array2<double> a = mat3({4, 2, 0, 2, 5, 1, 0, 1, 3});
  // The view covers rows 1, 3, 5 and columns 2, 4, 6 of big, so view(1,1) is big(1,2).
  MatRef<double> view = MatRef<double>(big).section(1, 3, 2, 3, 2, 2);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) view(i, j) = a(i, j);
  std::vector<double> xb{1, -1, 2, -1, 3, -1};
  VecRef<double> x = VecRef<double>(xb).section(1, 3, 2);
  std::int32_t rank = 0;
  SYM_SOLVE_D(view, x, &rank);
  EXPECT_EQ(rank, 3);
  // The solution lands in elements 1, 3 and 5 of xb, and the -1 markers between them must survive.
  // The product uses a, a separate copy, and not the view that was given to the solver.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(xb[static_cast<std::size_t>(2 * i - 1)], -1.0);
    double ax = 0.0;
    for (int k = 1; k <= 3; ++k) ax += a(i, k) * x(k);
    EXPECT_NEAR(ax, double(i), 1e-14);
  }
  // An even row or an odd column lies outside the section, and every such element must still be
  // -1.
  for (int j = 1; j <= 6; ++j)
    for (int i = 1; i <= 6; ++i)
      if (i % 2 == 0 || j % 2 == 1) {
        EXPECT_EQ(big(i, j), -1.0) << i << "," << j;
      }
}

// A negative pivot is a failure reported on the listing: the run ends with
// exit status 16 (not 0) after the message.
TEST(SemidefiniteFamilyDeathTest, NegativePivotEndsTheRunWithStatus16) {
  // In this style the child process runs the test binary afresh instead of carrying on from a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Pivot 2 is 1 - 2 * 2 = -3, far below the tolerance, so the message names row 2. In the
  // patterns below the plus sign repeats the blank before it, so any padding of the row number
  // matches.
  const Array2<double> a = mat3({1, 2, 0, 2, 1, 0, 0, 0, 1});
  // EXPECT_EXIT matches its pattern against standard error, while the message goes to standard
  // output. The redirection is part of the tested statement, so it takes effect in the child only.
  const auto to_stderr = [] { dup2(STDERR_FILENO, STDOUT_FILENO); };
  EXPECT_EXIT((to_stderr(), SYM_CHOL_FD(a)), testing::ExitedWithCode(16),
              "Matrix not semipositive-definite, row +2");
  EXPECT_EXIT((to_stderr(), SYM_GINV_SF(colpack<float>(a))), testing::ExitedWithCode(16),
              "Matrix not semipositive-definite, row +2");
  // The pivot of -1e-15 is just past the -0.9e-15 that the tolerance boundary case accepts
  // silently, so here the run must end.
  EXPECT_EXIT((to_stderr(), SYM_DET_D(diag3(1, 1, -1e-15))), testing::ExitedWithCode(16),
              "Matrix not semipositive-definite, row +3");
}

}  // namespace
