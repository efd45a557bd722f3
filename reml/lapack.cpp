/*
 * Forwards whole arrays to the Fortran LAPACK and BLAS routines, taking order and leading
 * dimension from the array itself. A solve or an inverse works on what a factorisation left
 * behind: POTRF comes before POTRS and POTRI, SYTRF before SYTRS and SYTRI, with the same uplo
 * and, in the second family, the same ipiv. Arguments go by address, as Fortran expects, and each
 * character argument adds a hidden length of 1 at the end of the call.
 */
#include "reml/lapack.h"

#include <algorithm>
#include <cstddef>
#include <vector>

extern "C" {
void dpotrf_(const char*, const int*, double*, const int*, int*, std::size_t);
void dpotrs_(const char*, const int*, const int*, const double*, const int*, double*, const int*, int*,
             std::size_t);
void dpotri_(const char*, const int*, double*, const int*, int*, std::size_t);
void dsytrf_(const char*, const int*, double*, const int*, int*, double*, const int*, int*, std::size_t);
void dsytrs_(const char*, const int*, const int*, const double*, const int*, const int*, double*, const int*,
             int*, std::size_t);
void dsytri_(const char*, const int*, double*, const int*, const int*, double*, int*, std::size_t);
void dsymm_(const char*, const char*, const int*, const int*, const double*, const double*, const int*,
            const double*, const int*, const double*, double*, const int*, std::size_t, std::size_t);
}

namespace zav::reml::la {

namespace {
int order(const Array2<double>& a) { return a.rows() == a.cols() ? static_cast<int>(a.rows()) : -1; }
// LAPACK demands a leading dimension of at least 1, even for order 0.
int lead(int n) { return std::max(n, 1); }
}  // namespace

std::int32_t POTRF(Array2<double>& a, char uplo) {
  int n = order(a), info = 0;
  if (n < 0) return -1;
  if (n == 0) return 0;
  const int ld = lead(n);
  dpotrf_(&uplo, &n, a.data(), &ld, &info, 1);
  // A positive info k means that the leading minor of order k is not positive definite and the
  // factorisation stopped there.
  return info;
}

std::int32_t POTRS(const Array2<double>& a, Array2<double>& b, char uplo) {
  int n = order(a), info = 0;
  if (n < 0) return -1;
  if (b.rows() != n) return -2;
  if (n == 0) return 0;
  const int nrhs = static_cast<int>(b.cols()), ld = lead(n);
  dpotrs_(&uplo, &n, &nrhs, a.data(), &ld, b.data(), &ld, &info, 1);
  return info;
}

std::int32_t POTRI(Array2<double>& a, char uplo) {
  int n = order(a), info = 0;
  if (n < 0) return -1;
  if (n == 0) return 0;
  const int ld = lead(n);
  // Only triangle uplo of the inverse is written; the other one keeps its old contents.
  dpotri_(&uplo, &n, a.data(), &ld, &info, 1);
  return info;
}

std::int32_t SYTRF(Array2<double>& a, char uplo, Array1<std::int32_t>& ipiv) {
  int n = order(a), info = 0;
  if (n < 0) return -1;
  if (ipiv.size() != n) ipiv.assign(n, 0);
  if (n == 0) return 0;
  const int ld = lead(n);
  // A call with lwork = -1 factors nothing and puts the best workspace length in query; the second
  // call does the work.
  int lwork = -1;
  double query = 0.0;
  dsytrf_(&uplo, &n, a.data(), &ld, ipiv.data(), &query, &lwork, &info, 1);
  lwork = std::max(1, static_cast<int>(query));
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dsytrf_(&uplo, &n, a.data(), &ld, ipiv.data(), work.data(), &lwork, &info, 1);
  // A positive info marks an exactly zero pivot: the factorisation is complete, but a solve with
  // it would divide by zero.
  return info;
}

std::int32_t SYTRS(const Array2<double>& a, Array2<double>& b, const Array1<std::int32_t>& ipiv, char uplo) {
  int n = order(a), info = 0;
  if (n < 0) return -1;
  if (b.rows() != n) return -3;
  if (n == 0) return 0;
  const int nrhs = static_cast<int>(b.cols()), ld = lead(n);
  dsytrs_(&uplo, &n, &nrhs, a.data(), &ld, ipiv.data(), b.data(), &ld, &info, 1);
  return info;
}

std::int32_t SYTRI(Array2<double>& a, const Array1<std::int32_t>& ipiv, char uplo) {
  int n = order(a), info = 0;
  if (n < 0) return -1;
  if (n == 0) return 0;
  const int ld = lead(n);
  std::vector<double> work(static_cast<std::size_t>(n));
  dsytri_(&uplo, &n, a.data(), &ld, ipiv.data(), work.data(), &info, 1);
  return info;
}

void SYMM(const Array2<double>& a, char uplo, const double* x, double* y) {
  int n = order(a);
  if (n <= 0) return;
  const int one = 1, ld = lead(n);
  // With beta 0, DSYMM sets y without reading it, so y may be uninitialised on entry; it must not
  // overlap x.
  const double alpha = 1.0, beta = 0.0;
  const char side = 'L';
  dsymm_(&side, &uplo, &n, &one, &alpha, a.data(), &ld, x, &ld, &beta, y, &ld, 1, 1);
}

}  // namespace zav::reml::la
