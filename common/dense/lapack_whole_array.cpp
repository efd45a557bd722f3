/*
 * Checks shapes and option letters, then passes whole column-major arrays to LAPACK and BLAS with
 * n as leading dimension. The factorisations come first and leave their factor in a; the solves
 * and inverses must then get that same array, the same triangle and, for the symmetric indefinite
 * case, the same pivot indices. Failures found here are reported through info as the negated
 * position in the wrapper's own argument list, and LAPACK's status is passed on otherwise. Nothing
 * here stops the run or prints.
 */
#include "common/dense/lapack_whole_array.h"

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda,
             double* b, const int* ldb, int* info, std::size_t);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info,
             std::size_t, std::size_t);
void dsytrf_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work,
             const int* lwork, int* info, std::size_t);
void dsytrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t);
void dsytri_(const char* uplo, const int* n, double* a, const int* lda, const int* ipiv,
             double* work, int* info, std::size_t);
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void dsymm_(const char* side, const char* uplo, const int* m, const int* n, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta,
            double* c, const int* ldc, std::size_t, std::size_t);
}

namespace zav::dense::la {

namespace {

constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

bool valid_triangle(char uplo) {
  return uplo == 'U' || uplo == 'u' || uplo == 'L' || uplo == 'l';
}

// The order of a square matrix that LAPACK can address, or -1.
int square_order(const Array2<double>& a) {
  if (a.rows() != a.cols() || a.rows() > kIntMax) return -1;
  return static_cast<int>(a.rows());
}

// Checks the matrix (argument 1) and the triangle (argument `uplo_arg`).
bool check_matrix(const Array2<double>& a, char uplo, int uplo_arg, int& n, std::int32_t& info) {
  n = square_order(a);
  if (n < 0) {
    info = -1;
    return false;
  }
  if (!valid_triangle(uplo)) {
    info = -uplo_arg;
    return false;
  }
  info = 0;
  return true;
}

// Expects info to be 0 from check_matrix and changes it only on failure. The column count is
// tested against the int range because callers narrow it to int for nrhs.
bool check_rhs(const Array2<double>& b, int n, int arg, std::int32_t& info) {
  if (b.rows() != n || b.cols() > kIntMax) {
    info = -arg;
    return false;
  }
  return true;
}

}  // namespace

void POTRF(Array2<double>& a, char uplo, std::int32_t& info) {
  int n = 0;
  if (!check_matrix(a, uplo, 2, n, info) || n == 0) return;
  int i = 0;
  dpotrf_(&uplo, &n, a.data(), &n, &i, 1);
  info = i;
}

void POTRS(const Array2<double>& a, Array2<double>& b, char uplo, std::int32_t& info) {
  int n = 0;
  // The checks run left to right and the first failure decides info: a bad matrix gives -1, a bad
  // triangle -3, a wrong row count in b -2. The n = 0 test is last, so b must have no rows even
  // then.
  if (!check_matrix(a, uplo, 3, n, info) || !check_rhs(b, n, 2, info) || n == 0) return;
  const int nrhs = static_cast<int>(b.cols());
  if (nrhs == 0) return;
  int i = 0;
  dpotrs_(&uplo, &n, &nrhs, a.data(), &n, b.data(), &n, &i, 1);
  info = i;
}

void POTRI(Array2<double>& a, char uplo, std::int32_t& info) {
  int n = 0;
  // a must still hold the factor left by POTRF in triangle uplo, not the original matrix.
  if (!check_matrix(a, uplo, 2, n, info) || n == 0) return;
  int i = 0;
  dpotri_(&uplo, &n, a.data(), &n, &i, 1);
  info = i;
}

void TRTRI(Array2<double>& a, char uplo, char diag, std::int32_t& info) {
  int n = 0;
  if (!check_matrix(a, uplo, 2, n, info)) return;
  // Tested before the n = 0 return, so an illegal diag is reported even for an empty matrix.
  if (diag != 'N' && diag != 'n' && diag != 'U' && diag != 'u') {
    info = -3;
    return;
  }
  if (n == 0) return;
  int i = 0;
  dtrtri_(&uplo, &diag, &n, a.data(), &n, &i, 1, 1);
  info = i;
}

void SYTRF(Array2<double>& a, char uplo, Array1<std::int32_t>& ipiv, std::int32_t& info) {
  int n = 0;
  if (!check_matrix(a, uplo, 2, n, info)) return;
  // ipiv.data() is handed to LAPACK as int*, which requires both integer types to have the same
  // size.
  static_assert(sizeof(std::int32_t) == sizeof(int));
  try {
    // Sized before the n = 0 return, so an empty factorisation also leaves ipiv with the length
    // SYTRS and SYTRI test for.
    ipiv.assign(n, 0);
  } catch (const std::bad_alloc&) {
    info = kWorkAllocationFailed;
    return;
  }
  if (n == 0) return;
  int i = 0, lwork = -1;
  double query = 0;
  // A work length of -1 makes DSYTRF report its best size in query and leave the matrix
  // unfactored.
  dsytrf_(&uplo, &n, a.data(), &n, ipiv.data(), &query, &lwork, &i, 1);
  // The range test keeps the conversion to int defined. A query of 640.0 gives 640 elements; a
  // value below 1 or too large falls back to n, which DSYTRF accepts with a slower unblocked
  // method.
  lwork = query >= 1.0 && query < static_cast<double>(kIntMax) ? static_cast<int>(query) : n;
  if (lwork < 1) lwork = 1;
  std::vector<double> work;
  try {
    work.resize(static_cast<std::size_t>(lwork));
  } catch (const std::bad_alloc&) {
    info = kWorkAllocationFailed;
    return;
  }
  dsytrf_(&uplo, &n, a.data(), &n, ipiv.data(), work.data(), &lwork, &i, 1);
  info = i;
}

void SYTRS(const Array2<double>& a, Array2<double>& b, const Array1<std::int32_t>& ipiv, char uplo,
           std::int32_t& info) {
  int n = 0;
  if (!check_matrix(a, uplo, 4, n, info) || !check_rhs(b, n, 2, info)) return;
  if (ipiv.size() != n) {
    info = -3;
    return;
  }
  const int nrhs = static_cast<int>(b.cols());
  if (n == 0 || nrhs == 0) return;
  int i = 0;
  dsytrs_(&uplo, &n, &nrhs, a.data(), &n, ipiv.data(), b.data(), &n, &i, 1);
  info = i;
}

void SYTRI(Array2<double>& a, const Array1<std::int32_t>& ipiv, char uplo, std::int32_t& info) {
  int n = 0;
  if (!check_matrix(a, uplo, 3, n, info)) return;
  if (ipiv.size() != n) {
    info = -2;
    return;
  }
  if (n == 0) return;
  std::vector<double> work;
  try {
    // DSYTRI has a fixed need of n work elements, so no size query is made.
    work.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    info = kWorkAllocationFailed;
    return;
  }
  int i = 0;
  dsytri_(&uplo, &n, a.data(), &n, ipiv.data(), work.data(), &i, 1);
  info = i;
}

double DOT(std::int32_t n, const double* x, const double* y) {
  if (n <= 0) return 0.0;
  const int one = 1;
  return ddot_(&n, x, &one, y, &one);
}

void SYMM(const Array2<double>& a, char uplo, const double* x, double* y) {
  // x is treated as an n x 1 matrix multiplied by A from the left. With beta = 0 the old contents
  // of y are not used, so y need not be set, but it must not overlap x or a.
  const int n = square_order(a);
  if (n <= 0) return;
  const int one = 1;
  const double alpha = 1.0, beta = 0.0;
  const char side = 'L';
  dsymm_(&side, &uplo, &n, &one, &alpha, a.data(), &n, x, &n, &beta, y, &n, 1, 1);
}

}  // namespace zav::dense::la
