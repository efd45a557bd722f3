/*
 * Moves nearly singular random factors to another basis by a congruence: with G = L L' per level,
 * the coefficient matrix C becomes L' C L and the right-hand side L' r, so the solve yields L^-1 u
 * and the inversion L^-1 C^-1 L^-T. Planning fills st.scaling with the factors and their L, and
 * the later steps loop over that list. Order matters because zhz_f, rhs and sol are overwritten in
 * place: the solutions must be unscaled before the inverse, whose sums use the scaled solutions
 * kept in st.scaling.
 */
#include "reml/random_scaling.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/numeric/ipos_packed.h"
#include "reml/boundary.h"
#include "reml/derivatives.h"

namespace zav::reml {

namespace {

// The Cholesky factor of G, false when G is not positive definite.
bool cholesky(const modelinfo::RmatRecord& r, ScaledFactor& f) {
  const std::int32_t n = f.n;
  f.L.assign(static_cast<std::size_t>(n) * n, 0.0);
  f.log_det = 0.0;
  auto L = [&](std::int32_t i, std::int32_t j) -> double& { return f.L[(i - 1) * n + (j - 1)]; };
  for (std::int32_t j = 1; j <= n; ++j) {
    double d = r.cov_mat(j, j);
    for (std::int32_t t = 1; t < j; ++t) d -= L(j, t) * L(j, t);
    // Written as a negation so that a NaN pivot fails as well; L is then only partly filled and
    // the caller drops the factor.
    if (!(d > 0.0)) return false;
    L(j, j) = std::sqrt(d);
    // The pivot d is the square of L(j, j), so the sum is log det G itself. For G with rows (4, 2)
    // and (2, 5) the pivots are 4 and 5 - 1 = 4, giving log 16.
    f.log_det += std::log(d);
    for (std::int32_t i = j + 1; i <= n; ++i) {
      double v = r.cov_mat(i, j);
      for (std::int32_t t = 1; t < j; ++t) v -= L(i, t) * L(j, t);
      L(i, j) = v / L(j, j);
    }
  }
  return true;
}

// No equation of the factor is restricted or taken as dependent, and no
// element of its matrix is restricted to zero.
bool unrestricted(const ZavaiState& st, const modelinfo::RmatRecord& r, const ScaledFactor& f) {
  const mme::MmeStore& s = st.store;
  // A restriction array of another order than the factor is passed over, as holding no
  // restriction.
  if (r.l_rest_zero.rows() == f.n && r.l_rest_zero.cols() == f.n)
    for (std::int32_t i = 1; i <= f.n; ++i)
      for (std::int32_t j = 1; j <= f.n; ++j)
        if (r.l_rest_zero(i, j)) return false;
  const std::int32_t last = f.base + f.levels * f.n;
  // The size test comes first because l_eq_rest may be shorter than the equations.
  for (std::int32_t e = f.base + 1; e <= last; ++e)
    if (e <= s.l_eq_rest.size() && s.l_eq_rest(e)) return false;
  return last <= s.neq;
}

// x(e) for the equations e of every level of f: x <- L' x (ascending, in
// place) or x <- L x (descending), the elements `stride` apart.
void transform(const ScaledFactor& f, double* x, std::int64_t stride, bool transposed) {
  const std::int32_t n = f.n;
  for (std::int32_t l = 1; l <= f.levels; ++l) {
    // Points at the level's first equation: with base 10 and n = 2, level 3 starts at offset 14,
    // which is equation 15.
    double* b =
        x + (static_cast<std::int64_t>(f.base) + static_cast<std::int64_t>(l - 1) * n) * stride;
    auto at = [&](std::int32_t i) -> double& { return b[(i - 1) * stride]; };
    if (transposed) {
      // Element i needs only elements i to n, still unchanged when i ascends; the other branch
      // needs 1 to i and therefore descends.
      for (std::int32_t i = 1; i <= n; ++i) {
        double v = 0.0;
        for (std::int32_t j = i; j <= n; ++j) v += f.l(j, i) * at(j);
        at(i) = v;
      }
    } else {
      for (std::int32_t i = n; i >= 1; --i) {
        double v = 0.0;
        for (std::int32_t j = 1; j <= i; ++j) v += f.l(i, j) * at(j);
        at(i) = v;
      }
    }
  }
}

// The columns of the factor's levels: column c <- the sum over d of
// column d times L(d, c) (transposed, ascending) or times L(c, d)
// (descending): the matrix times L or times L'.
void transform_columns(const ScaledFactor& f, Array2<double>& m, bool transposed) {
  const std::int64_t rows = m.rows();
  const std::int32_t n = f.n;
  std::vector<double> v(static_cast<std::size_t>(rows));
  for (std::int32_t l = 1; l <= f.levels; ++l) {
    const std::int32_t e = f.base + (l - 1) * n;
    auto column = [&](std::int32_t i) { return &m(1, e + i); };
    auto one = [&](std::int32_t c, std::int32_t from, std::int32_t to, bool lower) {
      // Column c is itself one of the sources, so the sum is built in v and copied over only when
      // complete.
      std::fill(v.begin(), v.end(), 0.0);
      for (std::int32_t d = from; d <= to; ++d) {
        const double w = lower ? f.l(d, c) : f.l(c, d);
        const double* x = column(d);
        for (std::int64_t i = 0; i < rows; ++i) v[i] += w * x[i];
      }
      std::copy(v.begin(), v.end(), column(c));
    };
    if (transposed)
      for (std::int32_t c = 1; c <= n; ++c) one(c, c, n, true);
    else
      for (std::int32_t c = n; c >= 1; --c) one(c, 1, c, false);
  }
}

// The whole matrix m <- L' m L (transposed) or L m L' over every factor.
void transform_matrix(const RandomScaling& sc, Array2<double>& m, bool transposed) {
  const std::int64_t rows = m.rows();
  // Both triangles are read and rewritten, so m must be filled as a full symmetric matrix, not one
  // triangle.
  for (const ScaledFactor& f : sc.factors) {
    for (std::int64_t j = 1; j <= m.cols(); ++j)
      transform(f, &m(1, static_cast<std::int32_t>(j)), 1, transposed);
    transform_columns(f, m, transposed);
  }
  (void)rows;
}

}  // namespace

void plan_random_scaling(ZavaiState& st) {
  RandomScaling& sc = st.scaling;
  sc.factors.clear();
  if (!st.dense()) return;
  for (std::int32_t k = 1; k <= st.mi.NRANDOM; ++k) {
    const modelinfo::RmatRecord& r = st.mi.RMAT(k);
    if (r.n_rc < 2) continue;
    double smallest = 0.0, largest = 0.0;
    if (!correlation_eigenvalues(
            r.n_rc, [&](std::int32_t i, std::int32_t j) { return r.cov_mat(i, j); }, smallest,
            largest))
      continue;
    // Two traits correlated 0.9999 have eigenvalues 0.0001 and 1.9999, and 0.0001 < 0.00019999
    // scales them; at 0.999 the smallest is 0.001 and the factor is left alone.
    if (!(smallest < kScaledBelow * largest)) continue;
    ScaledFactor f;
    f.k = k;
    f.n = r.n_rc;
    f.base = st.tab.NBEGRA(k);
    f.levels = st.tab.NRALEV(k);
    if (!cholesky(r, f) || !unrestricted(st, r, f)) continue;
    sc.factors.push_back(std::move(f));
  }
}

void scale_equations(ZavaiState& st) {
  RandomScaling& sc = st.scaling;
  if (sc.factors.empty()) return;
  mme::MmeStore& s = st.store;
  // Copied before the transform below overwrites rhs.
  sc.rhs.assign(s.rhs.data(), s.rhs.data() + s.neq);
  transform_matrix(sc, s.zhz_f, true);
  for (const ScaledFactor& f : sc.factors) transform(f, s.rhs.data(), 1, true);
}

void unscale_solutions(ZavaiState& st) {
  RandomScaling& sc = st.scaling;
  if (sc.factors.empty()) return;
  mme::MmeStore& s = st.store;
  // Taken before the loop turns sol into u = L (L^-1 u).
  sc.solutions.assign(s.sol.data(), s.sol.data() + s.neq);
  for (const ScaledFactor& f : sc.factors) transform(f, s.sol.data(), 1, false);
  for (std::int32_t i = 1; i <= s.neq; ++i) {
    s.rhs(i) = sc.rhs[i - 1];
    s.dsol(i, 1) = s.sol(i);
  }
}

double scaled_log_determinant_shift(const ZavaiState& st) {
  double shift = 0.0;
  // det(L' C L) is det C times det G once per level, hence the minus sign: 100 levels with det G =
  // 16 shift by -100 log 16.
  for (const ScaledFactor& f : st.scaling.factors) shift -= f.levels * f.log_det;
  return shift;
}

void unscale_inverse(ZavaiState& st) {
  RandomScaling& sc = st.scaling;
  if (sc.factors.empty()) return;
  mme::MmeStore& s = st.store;
  WorkArrays& w = st.w;
  for (ScaledFactor& f : sc.factors) {
    const std::int32_t np = f.n * (f.n + 1) / 2;
    for (std::int32_t e = 1; e <= np; ++e) w.FDWK1(e) = w.FDWK2(e) = 0.0;
    // The sums must be read while zhz_f still holds the scaled inverse, that is before
    // transform_matrix below.
    random_factor_sums(
        st, f.k, [&](std::int32_t x, std::int32_t y) { return s.zhz_f(x, y); },
        [&](std::int32_t i) { return sc.solutions[i - 1]; });
    // Copied out because the next factor clears and reuses the same work arrays.
    f.inverse_sums.assign(w.FDWK1.data(), w.FDWK1.data() + np);
    f.solution_sums.assign(w.FDWK2.data(), w.FDWK2.data() + np);
  }
  transform_matrix(sc, s.zhz_f, false);
}

// FDWK must hold the packed S* on entry; it is read for M and again for S before being
// overwritten. With L = diag(2, 1), q = 10 and S* = diag(6, 10) the derivatives are 4 / 4 = 1 and
// 0, the same as 10/4 - 24/16 for the first.
void scaled_gradient(ZavaiState& st, const ScaledFactor& f, std::int32_t off, std::int32_t q) {
  WorkArrays& w = st.w;
  const std::int32_t n = f.n;
  // M = q I - S*, then L^-T M L^-1 column by column and row by row.
  std::vector<double> m(static_cast<std::size_t>(n) * n);
  auto M = [&](std::int32_t i, std::int32_t j) -> double& { return m[(i - 1) * n + (j - 1)]; };
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= n; ++j) M(i, j) = (i == j ? q : 0.0) - w.FDWK(IPOS_PACKED(i, j));
  // x <- L^-T x for the vector x(1..n) given by its element access.
  auto back = [&](auto&& x) {
    // Back substitution with L', from the last element up, so no inverse of L is formed.
    for (std::int32_t i = n; i >= 1; --i) {
      double v = x(i);
      for (std::int32_t j = i + 1; j <= n; ++j) v -= f.l(j, i) * x(j);
      x(i) = v / f.l(i, i);
    }
  };
  for (std::int32_t c = 1; c <= n; ++c) back([&](std::int32_t i) -> double& { return M(i, c); });
  // Solving along the rows multiplies by L^-1 from the right.
  for (std::int32_t r = 1; r <= n; ++r) back([&](std::int32_t j) -> double& { return M(r, j); });
  for (std::int32_t r = 1; r <= n; ++r)
    for (std::int32_t c = 1; c <= r; ++c) {
      // Averaging the two halves removes the rounding asymmetry left by the two solves.
      const double v = 0.5 * (M(r, c) + M(c, r));
      // An off-diagonal parameter stands at two places of G, so its derivative counts twice.
      w.GRAD(off + IPOS_PACKED(r, c)) = r == c ? v : 2.0 * v;
    }
  // S = L S* L' for the EM quantities.
  std::vector<double> sl(static_cast<std::size_t>(n) * n, 0.0);
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= n; ++j) {
      double v = 0.0;
      // First S* L', kept apart in sl so that FDWK stays intact until the product with L below.
      for (std::int32_t d = 1; d <= j; ++d) v += w.FDWK(IPOS_PACKED(i, d)) * f.l(j, d);
      sl[(i - 1) * n + (j - 1)] = v;
    }
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= i; ++j) {
      double v = 0.0;
      for (std::int32_t d = 1; d <= i; ++d) v += f.l(i, d) * sl[(d - 1) * n + (j - 1)];
      w.FDWK(IPOS_PACKED(i, j)) = v;
    }
}

}  // namespace zav::reml
