// Support of the dense-algebra tests: independent reference calculations
// (random positive definite matrices, products, LAPACK's own Cholesky and
// eigenvalues called directly), small matrix literals and the capture of
// standard output.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "common/memory/array1.h"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
            double* work, const int* lwork, int* info, std::size_t, std::size_t);
}

namespace dense_ref {

using zav::Array2;

// B B^T + n I with B uniform in [-1, 1): positive definite, fixed by the seed.
inline Array2<double> random_pd(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Array2<double> b(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) b(i, j) = u(gen);
  Array2<double> a(n, n, 0.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      double s = 0.0;
      for (int k = 1; k <= n; ++k) s += b(i, k) * b(j, k);
      a(i, j) = s + (i == j ? n : 0.0);
    }
  return a;
}

template <class T, class U>
Array2<double> product(const Array2<T>& x, const Array2<U>& y) {
  Array2<double> r(x.rows(), y.cols(), 0.0);
  for (std::int64_t j = 1; j <= y.cols(); ++j)
    for (std::int64_t i = 1; i <= x.rows(); ++i) {
      double s = 0.0;
      for (std::int64_t k = 1; k <= x.cols(); ++k) s += double(x(i, k)) * double(y(k, j));
      r(i, j) = s;
    }
  return r;
}

template <class T>
Array2<double> transpose(const Array2<T>& x) {
  Array2<double> r(x.cols(), x.rows());
  for (std::int64_t j = 1; j <= x.cols(); ++j)
    for (std::int64_t i = 1; i <= x.rows(); ++i) r(j, i) = double(x(i, j));
  return r;
}

template <class T, class U>
Array2<T> convert(const Array2<U>& x) {
  Array2<T> r(x.rows(), x.cols());
  for (std::int64_t j = 1; j <= x.cols(); ++j)
    for (std::int64_t i = 1; i <= x.rows(); ++i) r(i, j) = static_cast<T>(x(i, j));
  return r;
}

// Largest |x(i,j) - y(i,j)|.
template <class T, class U>
double max_diff(const Array2<T>& x, const Array2<U>& y) {
  double m = 0.0;
  for (std::int64_t j = 1; j <= x.cols(); ++j)
    for (std::int64_t i = 1; i <= x.rows(); ++i)
      m = std::fmax(m, std::fabs(double(x(i, j)) - double(y(i, j))));
  return m;
}

inline Array2<double> identity(std::int64_t n) {
  Array2<double> r(n, n, 0.0);
  for (std::int64_t i = 1; i <= n; ++i) r(i, i) = 1.0;
  return r;
}

// Determinant of a positive definite matrix by LAPACK's Cholesky.
inline double lapack_det(Array2<double> a) {
  const int n = static_cast<int>(a.rows());
  int info = 0;
  if (n == 0) return 1.0;
  dpotrf_("L", &n, a.data(), &n, &info, 1);
  double p = 1.0;
  for (int i = 1; i <= n; ++i) p *= a(i, i);
  return p * p;
}

// Ascending eigenvalues by LAPACK.
inline std::vector<double> lapack_eigenvalues(Array2<double> a) {
  const int n = static_cast<int>(a.rows());
  std::vector<double> w(static_cast<std::size_t>(n));
  if (n == 0) return w;
  int info = 0, lwork = 8 * n + 8;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dsyev_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  return w;
}

// Symmetric matrix from its lower triangle held by rows (the order of PINV).
inline Array2<double> from_row_packed(const std::vector<double>& ap, int n) {
  Array2<double> a(n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j)
      a(i, j) = a(j, i) = ap[static_cast<std::size_t>(j + i * (i - 1) / 2 - 1)];
  return a;
}

inline std::vector<double> to_row_packed(const Array2<double>& a) {
  std::vector<double> ap;
  for (std::int64_t i = 1; i <= a.rows(); ++i)
    for (std::int64_t j = 1; j <= i; ++j) ap.push_back(a(i, j));
  return ap;
}

// A 3 x 3 matrix given row by row, and a 3 x 3 diagonal matrix.
inline Array2<double> mat3(std::initializer_list<double> rows) {
  Array2<double> m(3, 3);
  auto it = rows.begin();
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) m(i, j) = *it++;
  return m;
}
inline Array2<double> diag3(double a, double b, double c) {
  return mat3({a, 0, 0, 0, b, 0, 0, 0, c});
}

// Captures what the code under test writes on standard output (the file
// descriptor, so C stdio and the file layer's unit 6 are caught too). One
// capture at a time; text() ends it.
class CaptureStdout {
 public:
  CaptureStdout() { ::testing::internal::CaptureStdout(); }
  ~CaptureStdout() { (void)text(); }
  CaptureStdout(const CaptureStdout&) = delete;
  CaptureStdout& operator=(const CaptureStdout&) = delete;
  const std::string& text() {
    if (capturing_) {
      text_ = ::testing::internal::GetCapturedStdout();
      capturing_ = false;
    }
    return text_;
  }

 private:
  bool capturing_ = true;
  std::string text_;
};

}  // namespace dense_ref
