// Dense reference computations of the tests, independent of the package:
// matrices held in full, their compressed upper-triangle rows, and solves,
// inverses and log-determinants by Gaussian elimination with partial
// pivoting. Every test that checks a solve or an inverse against a dense
// one uses these.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zav::test {

struct Dense {
  int n = 0;
  std::vector<double> v;  // row-major n x n
  explicit Dense(int order = 0) : n(order), v(static_cast<std::size_t>(order) * order, 0.0) {}
  double& operator()(int i, int j) { return v[static_cast<std::size_t>(i) * n + j]; }  // 0-based
  double operator()(int i, int j) const { return v[static_cast<std::size_t>(i) * n + j]; }
  void set_sym(int i, int j, double x) {
    (*this)(i, j) = x;
    (*this)(j, i) = x;
  }
};

struct CsrUpper {
  std::int32_t n = 0;
  std::vector<std::int32_t> ia, ja;
  std::vector<double> a;
};

// Upper triangle by rows, diagonal first (stored even when 0), then the
// non-zero columns ascending.
inline CsrUpper to_csr_upper(const Dense& m) {
  CsrUpper c;
  c.n = m.n;
  c.ia.push_back(1);
  for (int i = 0; i < m.n; ++i) {
    c.ja.push_back(i + 1);
    c.a.push_back(m(i, i));
    for (int j = i + 1; j < m.n; ++j)
      if (m(i, j) != 0.0) {
        c.ja.push_back(j + 1);
        c.a.push_back(m(i, j));
      }
    c.ia.push_back(static_cast<std::int32_t>(c.ja.size()) + 1);
  }
  return c;
}

// The one dense elimination of the tests: Gaussian elimination of m with
// the columns of b (n each) as right-hand sides, then back substitution.
// With partial pivoting (the default) it solves any non-singular m; without
// it, it is the test for positive definiteness of a symmetric m (every pivot
// positive). Sets *log_abs_det to log |det m| when given; returns false for
// a zero pivot (without pivoting: a pivot that is not positive).
inline bool eliminate(Dense& m, std::vector<double>& b, bool pivoting = true,
                      double* log_abs_det = nullptr) {
  const int n = m.n;
  const int nrhs = n == 0 ? 0 : static_cast<int>(b.size()) / n;
  double ld = 0.0;
  for (int k = 0; k < n; ++k) {
    int p = k;
    if (pivoting)
      for (int i = k + 1; i < n; ++i)
        if (std::fabs(m(i, k)) > std::fabs(m(p, k))) p = i;
    if (pivoting ? m(p, k) == 0.0 : !(m(k, k) > 0.0)) return false;
    if (p != k) {
      for (int j = 0; j < n; ++j) std::swap(m(k, j), m(p, j));
      for (int c = 0; c < nrhs; ++c) std::swap(b[c * n + k], b[c * n + p]);
    }
    ld += std::log(std::fabs(m(k, k)));
    for (int i = k + 1; i < n; ++i) {
      const double f = m(i, k) / m(k, k);
      if (f == 0.0) continue;
      for (int j = k; j < n; ++j) m(i, j) -= f * m(k, j);
      for (int c = 0; c < nrhs; ++c) b[c * n + i] -= f * b[c * n + k];
    }
  }
  for (int c = 0; c < nrhs; ++c)
    for (int i = n - 1; i >= 0; --i) {
      double s = b[c * n + i];
      for (int j = i + 1; j < n; ++j) s -= m(i, j) * b[c * n + j];
      b[c * n + i] = s / m(i, i);
    }
  if (log_abs_det) *log_abs_det = ld;
  return true;
}

// Solves m X = b for the columns of b (column after column, n each).
inline std::vector<double> dense_solve(Dense m, std::vector<double> b) {
  if (!eliminate(m, b)) throw std::runtime_error("singular reference matrix");
  return b;
}

// log |det m|.
inline double log_abs_det(Dense m) {
  std::vector<double> none;
  double ld = 0.0;
  if (!eliminate(m, none, true, &ld)) throw std::runtime_error("singular reference matrix");
  return ld;
}

// True when the symmetric m is positive definite.
inline bool positive_definite(Dense m) {
  std::vector<double> none;
  return eliminate(m, none, false);
}

// The inverse of m, with log |det m| when asked.
inline Dense dense_inverse(const Dense& m, double* log_det = nullptr) {
  std::vector<double> e(static_cast<std::size_t>(m.n) * m.n, 0.0);
  for (int i = 0; i < m.n; ++i) e[static_cast<std::size_t>(i) * m.n + i] = 1.0;
  Dense f = m;
  if (!eliminate(f, e, true, log_det)) throw std::runtime_error("singular reference matrix");
  Dense r(m.n);
  for (int j = 0; j < m.n; ++j)
    for (int i = 0; i < m.n; ++i) r(i, j) = e[static_cast<std::size_t>(j) * m.n + i];
  return r;
}

inline std::vector<double> dense_inverse_diagonal(const Dense& m) {
  const Dense inv = dense_inverse(m);
  std::vector<double> d(static_cast<std::size_t>(m.n));
  for (int i = 0; i < m.n; ++i) d[i] = inv(i, i);
  return d;
}

// Matrices held 1-based as rows of vectors (row and column 0 unused), as the
// relationship-matrix tests build them: the inverse in the same form.
using Nested = std::vector<std::vector<double>>;
inline Nested dense_inverse(const Nested& a, double* log_det = nullptr) {
  const int n = static_cast<int>(a.size()) - 1;
  Dense m(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m(i, j) = a[i + 1][j + 1];
  const Dense inv = dense_inverse(m, log_det);
  Nested r(a.size(), std::vector<double>(a.size(), 0.0));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) r[i + 1][j + 1] = inv(i, j);
  return r;
}

// The matrix without the listed equations (0-based, ascending).
// X' X of a square X, each element summed over the rows in order.
inline Dense cross_product(const Dense& x) {
  Dense m(x.n);
  for (int i = 0; i < x.n; ++i)
    for (int j = 0; j < x.n; ++j) {
      double s = 0;
      for (int k = 0; k < x.n; ++k) s += x(k, i) * x(k, j);
      m(i, j) = s;
    }
  return m;
}

inline Dense without(const Dense& m, const std::vector<int>& drop) {
  std::vector<int> keep;
  for (int i = 0, d = 0; i < m.n; ++i) {
    if (d < static_cast<int>(drop.size()) && drop[d] == i) {
      ++d;
      continue;
    }
    keep.push_back(i);
  }
  Dense r(static_cast<int>(keep.size()));
  for (int i = 0; i < r.n; ++i)
    for (int j = 0; j < r.n; ++j) r(i, j) = m(keep[i], keep[j]);
  return r;
}

// A sparse symmetric positive-definite matrix: random off-diagonal
// couplings (about `per_row` per row) with a dominant diagonal.
inline Dense random_spd(int n, int per_row, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> col(0, n - 1);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  Dense m(n);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < per_row; ++k) {
      const int j = col(gen);
      if (j != i) m.set_sym(i, j, val(gen));
    }
  for (int i = 0; i < n; ++i) {
    double s = 0;
    for (int j = 0; j < n; ++j)
      if (j != i) s += std::fabs(m(i, j));
    m(i, i) = s + 0.5 + std::fabs(val(gen));
  }
  return m;
}

inline double max_relative_difference(const std::vector<double>& x,
                                      const std::vector<double>& ref) {
  double scale = 0, diff = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    scale = std::max(scale, std::fabs(ref[i]));
    diff = std::max(diff, std::fabs(x[i] - ref[i]));
  }
  return scale == 0 ? diff : diff / scale;
}

}  // namespace zav::test
