// An independent restricted likelihood for the REML tests: V(theta) =
// sum_p theta_p V_p built densely from the records, X of full rank, and
//   -2 log L = ln|V| + ln|X'V^-1 X| + y'Py      (up to a constant)
// evaluated by Cholesky factorisations; its maximisation by Newton steps
// on central differences. Also the additive relationship matrix of a
// pedigree by the tabular method and a small seeded generator.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

extern "C" {
void dpotrf_(const char*, const int*, double*, const int*, int*, std::size_t);
void dtrsm_(const char*, const char*, const char*, const char*, const int*, const int*,
            const double*, const double*, const int*, double*, const int*, std::size_t, std::size_t,
            std::size_t, std::size_t);
}

namespace reml_ref {

// Column-major dense matrix.
struct Mat {
  int r = 0, c = 0;
  std::vector<double> a;
  Mat() = default;
  Mat(int rows, int cols) : r(rows), c(cols), a(static_cast<std::size_t>(rows) * cols, 0.0) {}
  double& operator()(int i, int j) { return a[static_cast<std::size_t>(j) * r + i]; }
  double operator()(int i, int j) const { return a[static_cast<std::size_t>(j) * r + i]; }
};

// Cholesky in place (lower); returns ln det, throws when not positive definite.
inline double cholesky(Mat& m) {
  int n = m.r, info = 0;
  const char lo = 'L';
  dpotrf_(&lo, &n, m.a.data(), &n, &info, 1);
  if (info != 0) throw std::runtime_error("not positive definite");
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += 2.0 * std::log(m(i, i));
  return s;
}

// b := L^-1 b for the lower factor L.
inline void forward(const Mat& L, Mat& b) {
  int n = L.r, m = b.c;
  const double one = 1.0;
  dtrsm_("L", "L", "N", "N", &n, &m, &one, L.a.data(), &n, b.a.data(), &n, 1, 1, 1, 1);
}

struct Likelihood {
  std::vector<Mat> Vp;  // one n x n matrix per parameter
  Mat X;                // n x p, full column rank
  std::vector<double> y;

  double operator()(const std::vector<double>& theta) const {
    const int n = X.r, p = X.c;
    Mat V(n, n);
    for (std::size_t k = 0; k < Vp.size(); ++k)
      for (std::size_t e = 0; e < V.a.size(); ++e) V.a[e] += theta[k] * Vp[k].a[e];
    const double ldv = cholesky(V);
    Mat W = X;
    forward(V, W);
    Mat u(n, 1);
    for (int i = 0; i < n; ++i) u(i, 0) = y[i];
    forward(V, u);
    Mat XtX(p, p);
    std::vector<double> Xu(p, 0.0);
    for (int i = 0; i < p; ++i) {
      for (int j = 0; j < p; ++j) {
        double s = 0.0;
        for (int k = 0; k < n; ++k) s += W(k, i) * W(k, j);
        XtX(i, j) = s;
      }
      for (int k = 0; k < n; ++k) Xu[i] += W(k, i) * u(k, 0);
    }
    const double ldx = cholesky(XtX);
    Mat b(p, 1);
    for (int i = 0; i < p; ++i) b(i, 0) = Xu[i];
    forward(XtX, b);
    double ypy = 0.0;
    for (int k = 0; k < n; ++k) ypy += u(k, 0) * u(k, 0);
    for (int i = 0; i < p; ++i) ypy -= b(i, 0) * b(i, 0);
    return ldv + ldx + ypy;
  }

  std::vector<double> gradient(const std::vector<double>& t, double rel = 1e-5) const {
    std::vector<double> g(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double h = rel * std::max(std::fabs(t[i]), 1e-2);
      std::vector<double> a = t, b = t;
      a[i] += h;
      b[i] -= h;
      g[i] = ((*this)(a) - (*this)(b)) / (2.0 * h);
    }
    return g;
  }

  Mat hessian(const std::vector<double>& t, double rel = 1e-4) const {
    const int m = static_cast<int>(t.size());
    Mat H(m, m);
    const double f0 = (*this)(t);
    std::vector<double> h(m);
    for (int i = 0; i < m; ++i) h[i] = rel * std::max(std::fabs(t[i]), 1e-2);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j <= i; ++j) {
        auto f = [&](double si, double sj) {
          std::vector<double> x = t;
          x[i] += si * h[i];
          x[j] += sj * h[j];
          return (*this)(x);
        };
        double v;
        if (i == j)
          v = (f(1, 0) - 2.0 * f0 + f(-1, 0)) / (h[i] * h[i]);
        else
          v = (f(1, 1) - f(1, -1) - f(-1, 1) + f(-1, -1)) / (4.0 * h[i] * h[j]);
        H(i, j) = H(j, i) = v;
      }
    return H;
  }

  // Newton steps on central differences from `start` to the minimum of -2 log L.
  std::vector<double> minimise(std::vector<double> t, int rounds = 40) const {
    for (int it = 0; it < rounds; ++it) {
      const std::vector<double> g = gradient(t);
      Mat H = hessian(t);
      std::vector<double> step = solve(H, g);
      double change = 0.0;
      double shrink = 1.0;
      for (int tries = 0; tries < 30; ++tries) {
        std::vector<double> x = t;
        bool ok = true;
        for (std::size_t i = 0; i < t.size(); ++i) x[i] -= shrink * step[i];
        try {
          if ((*this)(x) > (*this)(t) + 1e-12) ok = false;
        } catch (const std::runtime_error&) {
          ok = false;
        }
        if (ok) {
          for (std::size_t i = 0; i < t.size(); ++i)
            change = std::max(change, std::fabs(x[i] - t[i]) / std::fabs(t[i]));
          t = x;
          break;
        }
        shrink *= 0.5;
      }
      if (change < 1e-10) break;
    }
    return t;
  }

  static std::vector<double> solve(Mat A, std::vector<double> b) {
    const int n = A.r;
    for (int k = 0; k < n; ++k) {
      int piv = k;
      for (int i = k + 1; i < n; ++i)
        if (std::fabs(A(i, k)) > std::fabs(A(piv, k))) piv = i;
      for (int j = 0; j < n; ++j) std::swap(A(k, j), A(piv, j));
      std::swap(b[k], b[piv]);
      for (int i = k + 1; i < n; ++i) {
        const double f = A(i, k) / A(k, k);
        for (int j = k; j < n; ++j) A(i, j) -= f * A(k, j);
        b[i] -= f * b[k];
      }
    }
    std::vector<double> x(n);
    for (int i = n - 1; i >= 0; --i) {
      double s = b[i];
      for (int j = i + 1; j < n; ++j) s -= A(i, j) * x[j];
      x[i] = s / A(i, i);
    }
    return x;
  }

  static Mat inverse(const Mat& A) {
    const int n = A.r;
    Mat inv(n, n);
    for (int j = 0; j < n; ++j) {
      std::vector<double> e(n, 0.0);
      e[j] = 1.0;
      const std::vector<double> x = solve(A, e);
      for (int i = 0; i < n; ++i) inv(i, j) = x[i];
    }
    return inv;
  }
};

// Additive relationships of animals 1..n whose parents (0 unknown) come first.
inline Mat relationship(const std::vector<int>& sire, const std::vector<int>& dam) {
  const int n = static_cast<int>(sire.size());
  Mat A(n, n);
  for (int i = 0; i < n; ++i) {
    const int s = sire[i] - 1, d = dam[i] - 1;
    for (int j = 0; j < i; ++j) {
      double v = 0.0;
      if (s >= 0) v += 0.5 * A(j, s);
      if (d >= 0) v += 0.5 * A(j, d);
      A(i, j) = A(j, i) = v;
    }
    A(i, i) = 1.0 + (s >= 0 && d >= 0 ? 0.5 * A(s, d) : 0.0);
  }
  return A;
}

// A small seeded generator (64-bit LCG) with normal deviates.
struct Rng {
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) : s(seed) {}
  double uniform() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(s >> 11) + 0.5) / 9007199254740992.0;
  }
  double normal() {
    const double u = uniform(), v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

// The value the programs see: the text written with 3 decimals, read as a 4-byte real.
inline double as_read(double v) {
  return static_cast<double>(static_cast<float>(std::round(v * 1000.0) / 1000.0));
}

}  // namespace reml_ref
