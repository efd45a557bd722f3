// The routines the package offers besides its entry, against dense results:
// the single-precision factorisation, L times a vector, the solve with L',
// the transposes of a matrix and of the factor, and the pattern count.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sparse/spfac/numeric.h"
#include "sparse/spfac/utilities.h"
#include "spfac_driver.h"

namespace {

using spfac_test::Driver;
using zav::spfac::Doubles1;
using zav::spfac::Factor;
using zav::spfac::Floats1;
using zav::spfac::Ints1;
using zav::spfac::Reals1;
using zav::test::CsrUpper;
using zav::test::Dense;

Ints1 ints(std::vector<std::int32_t>& v) {
  return Ints1(v.data(), static_cast<std::int64_t>(v.size()));
}
Doubles1 doubles(std::vector<double>& v) {
  return Doubles1(v.data(), static_cast<std::int64_t>(v.size()));
}

// A factorised matrix with its dense Cholesky factor in pivot order.
struct Factorised {
  explicit Factorised(const Dense& m) : d(zav::test::to_csr_upper(m), 8), permuted(m.n) {
    d.factorise();
    f = zav::spfac::factor_in_workspace(d.st, m.n, d.workspace());
    const Ints1 perm = zav::spfac::Workspace(d.workspace()).ints(1, m.n);
    for (int i = 0; i < m.n; ++i)
      for (int j = 0; j < m.n; ++j) permuted(i, j) = m(perm(i + 1) - 1, perm(j + 1) - 1);
  }
  Driver d;
  Dense permuted;  // the matrix in pivot order
  Factor f;
};

const Dense kMatrices[] = {zav::test::random_spd(30, 3, 21), zav::test::random_spd(90, 4, 22)};

// L B and the solve with L' from the stored form match the dense Cholesky
// factor of the permuted matrix.
TEST(SpfacOffered, MultiplyByLAndSolveWithLTransposed) {
  for (const Dense& m : kMatrices) {
    Factorised fz(m);
    const Dense l = spfac_test::dense_cholesky(fz.permuted);
    std::vector<double> b(static_cast<std::size_t>(m.n)), y(b.size());
    for (int i = 0; i < m.n; ++i) b[static_cast<std::size_t>(i)] = 1.0 + 0.1 * ((i * 5) % 7);
    zav::spfac::SPFAC_MULT_L(fz.f, doubles(b), doubles(y), 1e-8);
    std::vector<double> ly(b.size(), 0.0), ltx(b.size(), 0.0);
    for (int i = 0; i < m.n; ++i)
      for (int j = 0; j <= i; ++j) ly[static_cast<std::size_t>(i)] += l(i, j) * b[j];
    EXPECT_LT(zav::test::max_relative_difference(y, ly), 1e-13);

    std::vector<double> x = b;
    zav::spfac::SPFAC_SOLVE_LT(fz.f, doubles(x));
    for (int i = 0; i < m.n; ++i)
      for (int j = i; j < m.n; ++j) ltx[static_cast<std::size_t>(i)] += l(j, i) * x[j];
    EXPECT_LT(zav::test::max_relative_difference(ltx, b), 1e-13);
  }
}

// A = [[4, 2], [2, 1]] is singular: equation 2 comes first and equation 1
// is zeroed, so L has the one column (1, 2)' and L' x = b keeps only x(1).
TEST(SpfacOffered, ZeroedEquationInLAndLTransposed) {
  Dense m(2);
  m(0, 0) = 4;
  m.set_sym(0, 1, 2);
  m(1, 1) = 1;
  Factorised fz(m);
  ASSERT_EQ(fz.d.x.rank, 1);
  std::vector<double> b{3, 5}, y(2);
  zav::spfac::SPFAC_MULT_L(fz.f, doubles(b), doubles(y), 1e-8);
  EXPECT_EQ(y, (std::vector<double>{3, 6}));
  zav::spfac::SPFAC_SOLVE_LT(fz.f, doubles(b));
  EXPECT_EQ(b, (std::vector<double>{3, 0}));
}

// The single-precision factorisation on the pattern of option 20 gives the
// dense Cholesky factor to single precision; a matrix that is not positive
// definite stops with FLAG 1.
TEST(SpfacOffered, SinglePrecisionFactorisation) {
  Dense indefinite(3);
  for (int i = 0; i < 3; ++i) indefinite(i, i) = 1;
  indefinite.set_sym(0, 1, 0.5);
  indefinite.set_sym(1, 2, 2.0);
  for (const Dense* m :
       std::initializer_list<const Dense*>{&kMatrices[0], &kMatrices[1], &indefinite}) {
    Factorised fz(*m);
    const Factor& f = fz.f;
    const int n = m->n;
    std::vector<float> values(static_cast<std::size_t>(f.values.size())), diag(n), temp(n);
    std::vector<std::int32_t> link(n), first(n);
    for (int j = 1; j <= n; ++j) {
      diag[j - 1] = static_cast<float>(fz.permuted(j - 1, j - 1));
      for (std::int64_t p = f.begin(j); p < f.end(j); ++p)
        values[static_cast<std::size_t>(p - 1)] =
            static_cast<float>(fz.permuted(f.row(j, p) - 1, j - 1));
    }
    std::int32_t flag = -1;
    zav::spfac::SPFAC_NUMFAC_SINGLE(
        n, f.colstart, Floats1(values.data(), static_cast<std::int64_t>(values.size())), f.substart,
        f.subs, Floats1(diag.data(), n), ints(link), ints(first), Floats1(temp.data(), n), flag);
    if (m == &indefinite) {
      EXPECT_EQ(flag, 1);
      continue;
    }
    ASSERT_EQ(flag, 0);
    const Dense l = spfac_test::dense_cholesky(fz.permuted);
    for (int j = 1; j <= n; ++j) {
      EXPECT_NEAR(diag[j - 1], l(j - 1, j - 1), 2e-6 * l(j - 1, j - 1));
      for (std::int64_t p = f.begin(j); p < f.end(j); ++p)
        EXPECT_NEAR(values[static_cast<std::size_t>(p - 1)], l(f.row(j, p) - 1, j - 1), 2e-6);
    }
  }
}

// The transpose of a matrix given as its upper triangle is its lower
// triangle by rows, each list in row order; the factor by rows holds every
// entry of L once, columns ascending.
TEST(SpfacOffered, TransposeOfMatrixAndFactor) {
  for (const Dense& m : kMatrices) {
    CsrUpper u = zav::test::to_csr_upper(m);
    CsrUpper lower = spfac_test::to_csr_lower(m);
    // to_csr_lower puts the diagonal last in each row, as a transpose of
    // the upper triangle (diagonal first) does.
    std::vector<std::int32_t> iat(static_cast<std::size_t>(m.n) + 1), jat(u.ja.size()),
        count(static_cast<std::size_t>(m.n));
    std::vector<double> at(u.a.size());
    zav::spfac::SPFAC_TRANSPOSE(ints(u.ia), ints(u.ja), doubles(u.a), ints(iat), ints(jat),
                                doubles(at), ints(count), m.n);
    EXPECT_EQ(iat, lower.ia);
    EXPECT_EQ(jat, lower.ja);
    EXPECT_EQ(at, lower.a);

    Factorised fz(m);
    const Factor& f = fz.f;
    const std::int64_t nze = f.values.size();
    std::vector<std::int32_t> rowstart(static_cast<std::size_t>(m.n) + 1),
        cols(static_cast<std::size_t>(nze));
    std::vector<std::int32_t> vals(2 * static_cast<std::size_t>(nze));
    zav::spfac::SPFAC_FACTOR_ROWS(f, ints(rowstart), ints(cols), Reals1(vals.data(), nze),
                                  ints(count));
    Dense by_column(m.n), by_row(m.n);
    for (int k = 1; k <= m.n; ++k)
      for (std::int64_t p = f.begin(k); p < f.end(k); ++p) by_column(f.row(k, p) - 1, k - 1) = p;
    const Reals1 rv(vals.data(), nze);
    for (int r = 1; r <= m.n; ++r)
      for (std::int64_t q = rowstart[r - 1]; q < rowstart[r]; ++q) {
        if (q > rowstart[r - 1]) EXPECT_LT(cols[q - 2], cols[q - 1]);
        const std::int64_t p = static_cast<std::int64_t>(by_column(r - 1, cols[q - 1] - 1));
        ASSERT_GT(p, 0);
        EXPECT_EQ(rv(q), f.values(p));
        by_row(r - 1, cols[q - 1] - 1) = 1;
      }
    EXPECT_EQ(rowstart[m.n] - 1, nze);
    for (int i = 0; i < m.n; ++i)
      for (int j = 0; j < m.n; ++j) EXPECT_EQ(by_row(i, j) != 0, by_column(i, j) != 0);
  }
}

// The count of stored off-diagonal entries, the warning for empty rows, and
// the small vector helpers.
TEST(SpfacOffered, PatternCountAndVectorHelpers) {
  struct Case {
    std::vector<std::int32_t> ia, ja;
    std::int64_t off_diagonal;
    std::string message;
  };
  const Case cases[] = {
      {{1, 3, 4, 5}, {1, 3, 2, 3}, 1, ""},
      {{1, 3, 3, 4, 4}, {1, 2, 3}, 1, " WARNING!            2  empty rows\n"},
  };
  for (Case c : cases) {
    Driver d(zav::test::to_csr_upper(Dense(1)));
    const std::int32_t n = static_cast<std::int32_t>(c.ia.size()) - 1;
    EXPECT_EQ(zav::spfac::SPFAC_EMPTY_ROWS(n, ints(c.ia), ints(c.ja), d.message_unit),
              c.off_diagonal);
    EXPECT_EQ(d.messages(), c.message);
  }
  std::vector<std::int32_t> src{0, 0, 0, 0}, dst(4, 7);
  Reals1(src.data(), 2).set(1, 2.5);
  Reals1(src.data(), 2).set(2, -1.0);
  zav::spfac::SPFAC_COPY_REAL(2, Reals1(src.data(), 2), Reals1(dst.data(), 2));
  EXPECT_EQ(dst, src);
  zav::spfac::SPFAC_ZERO_INT(4, ints(dst));
  EXPECT_EQ(dst, (std::vector<std::int32_t>(4, 0)));
  EXPECT_EQ(zav::spfac::SPFAC_INT_VALUE(-17), -17);
}

}  // namespace
