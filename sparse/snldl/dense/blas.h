// The BLAS and LAPACK routines of the supernodal solver, called through the
// Fortran interface of the linked library (OpenBLAS with LAPACK, 4-byte
// integers). The wrappers take plain ints and pointers; every increment the
// package uses is 1 unless a stride is named.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

extern "C" {
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y,
            const int* incy);
void dscal_(const int* n, const double* a, double* x, const int* incx);
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* x, const int* incx, const double* beta, double* y,
            const int* incy, std::size_t);
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, std::size_t, std::size_t);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* beta, double* c, const int* ldc,
            std::size_t, std::size_t);
void dsymm_(const char* side, const char* uplo, const int* m, const int* n, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta,
            double* c, const int* ldc, std::size_t, std::size_t);
void dtrsm_(const char* side, const char* uplo, const char* ta, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b,
            const int* ldb, std::size_t, std::size_t, std::size_t, std::size_t);
void dtrmm_(const char* side, const char* uplo, const char* ta, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b,
            const int* ldb, std::size_t, std::size_t, std::size_t, std::size_t);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t);
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info,
             std::size_t, std::size_t);
int openblas_get_num_threads();
void openblas_set_num_threads(int num_threads);
}

namespace zav::snldl::blas {

// The library's results on several threads differ in their last bits from
// those on one, and from one thread count to another; on a near-singular
// matrix (a rounding residue taken as a pivot) the difference shows in the
// solutions. So a block for several threads is cut instead into slices of a
// fixed size along a dimension whose slices are computed independently, each
// slice on one library thread: every thread count gives the one-thread
// result.
inline constexpr int kSlice = 128;

// body(from, count) over [0, n) on the library's threads, in slices.
template <class Body>
void sliced(int n, Body body) {
  const int threads = openblas_get_num_threads();
  if (threads <= 1 || n <= kSlice) {
    if (threads > 1) openblas_set_num_threads(1);
    body(0, n);
    if (threads > 1) openblas_set_num_threads(threads);
    return;
  }
  openblas_set_num_threads(1);
  const int slices = (n + kSlice - 1) / kSlice;
#pragma omp parallel for schedule(dynamic, 1) num_threads(std::min(threads, slices))
  for (int s = 0; s < slices; ++s) body(s * kSlice, std::min(kSlice, n - s * kSlice));
  openblas_set_num_threads(threads);
}

// A long product on one library thread: on several the library sums it in
// parts.
inline double ddot(int n, const double* x, int incx, const double* y, int incy) {
  if (n <= 0) return 0.0;
  if (n <= 1024) return ddot_(&n, x, &incx, y, &incy);
  double v = 0.0;
  sliced(1, [&](int, int) { v = ddot_(&n, x, &incx, y, &incy); });
  return v;
}
inline void daxpy(int n, double a, const double* x, double* y) {
  const int one = 1;
  if (n > 0) daxpy_(&n, &a, x, &one, y, &one);
}
inline void dscal(int n, double a, double* x) {
  const int one = 1;
  if (n > 0) dscal_(&n, &a, x, &one);
}
inline void dcopy(int n, const double* x, double* y) {
  const int one = 1;
  if (n > 0) dcopy_(&n, x, &one, y, &one);
}
// For 'N' the rows of y are independent, for 'T' its columns.
inline void dgemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x,
                  int incx, double beta, double* y) {
  const int one = 1;
  if (m <= 0 || n <= 0) return;
  if (trans == 'N' || trans == 'n') {
    sliced(m, [&](int i, int mm) {
      dgemv_(&trans, &mm, &n, &alpha, a + i, &lda, x, &incx, &beta, y + i, &one, 1);
    });
  } else {
    sliced(n, [&](int j, int nn) {
      dgemv_(&trans, &m, &nn, &alpha, a + static_cast<std::ptrdiff_t>(j) * lda, &lda, x, &incx,
             &beta, y + j, &one, 1);
    });
  }
}
inline void dgemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda,
                  const double* b, int ldb, double beta, double* c, int ldc) {
  if (m <= 0 || n <= 0 || k <= 0) return;
  const auto at = [](char t, const double* x, int ld, int from) {
    return t == 'N' || t == 'n' ? x + from : x + static_cast<std::ptrdiff_t>(from) * ld;
  };
  if (m >= n) {
    sliced(m, [&](int i, int mm) {
      dgemm_(&ta, &tb, &mm, &n, &k, &alpha, at(ta, a, lda, i), &lda, b, &ldb, &beta, c + i, &ldc, 1,
             1);
    });
  } else {
    // Columns of the product: rows of op(B) are columns of B unless transposed.
    const char ub = tb == 'N' || tb == 'n' ? 'T' : 'N';
    sliced(n, [&](int j, int nn) {
      dgemm_(&ta, &tb, &m, &nn, &k, &alpha, a, &lda, at(ub, b, ldb, j), &ldb, &beta,
             c + static_cast<std::ptrdiff_t>(j) * ldc, &ldc, 1, 1);
    });
  }
}
// On the library's threads: their results are the one-thread ones.
inline void dsyrk(char uplo, char trans, int n, int k, double alpha, const double* a, int lda,
                  double beta, double* c, int ldc) {
  if (n > 0 && k > 0) dsyrk_(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
}
// For side 'L' the columns of B (and C) are independent, for 'R' its rows.
inline void dsymm(char side, char uplo, int m, int n, double alpha, const double* a, int lda,
                  const double* b, int ldb, double beta, double* c, int ldc) {
  if (m <= 0 || n <= 0) return;
  if (side == 'L' || side == 'l') {
    sliced(n, [&](int j, int nn) {
      dsymm_(&side, &uplo, &m, &nn, &alpha, a, &lda, b + static_cast<std::ptrdiff_t>(j) * ldb, &ldb,
             &beta, c + static_cast<std::ptrdiff_t>(j) * ldc, &ldc, 1, 1);
    });
  } else {
    sliced(m, [&](int i, int mm) {
      dsymm_(&side, &uplo, &mm, &n, &alpha, a, &lda, b + i, &ldb, &beta, c + i, &ldc, 1, 1);
    });
  }
}
// The triangular product or solve `fn` (dtrmm_ or dtrsm_), B alone changed:
// sliced by the columns of B from the left, by its rows from the right.
using TriangularCall = void (*)(const char*, const char*, const char*, const char*, const int*,
                                const int*, const double*, const double*, const int*, double*,
                                const int*, std::size_t, std::size_t, std::size_t, std::size_t);
inline void triangular(TriangularCall fn, char side, char uplo, char ta, char diag, int m, int n,
                       double alpha, const double* a, int lda, double* b, int ldb) {
  if (m <= 0 || n <= 0) return;
  if (side == 'L' || side == 'l') {
    sliced(n, [&](int j, int nn) {
      fn(&side, &uplo, &ta, &diag, &m, &nn, &alpha, a, &lda,
         b + static_cast<std::ptrdiff_t>(j) * ldb, &ldb, 1, 1, 1, 1);
    });
  } else {
    sliced(m, [&](int i, int mm) {
      fn(&side, &uplo, &ta, &diag, &mm, &n, &alpha, a, &lda, b + i, &ldb, 1, 1, 1, 1);
    });
  }
}
inline void dtrsm(char side, char uplo, char ta, char diag, int m, int n, double alpha,
                  const double* a, int lda, double* b, int ldb) {
  triangular(dtrsm_, side, uplo, ta, diag, m, n, alpha, a, lda, b, ldb);
}
inline void dtrmm(char side, char uplo, char ta, char diag, int m, int n, double alpha,
                  const double* a, int lda, double* b, int ldb) {
  triangular(dtrmm_, side, uplo, ta, diag, m, n, alpha, a, lda, b, ldb);
}
inline int dpotrf(char uplo, int n, double* a, int lda) {
  int info = 0;
  if (n > 0) dpotrf_(&uplo, &n, a, &lda, &info, 1);
  return info;
}
// On one library thread: the inverse of a triangle cannot be cut in slices.
inline int dtrtri(char uplo, char diag, int n, double* a, int lda) {
  int info = 0;
  if (n > 0) sliced(1, [&](int, int) { dtrtri_(&uplo, &diag, &n, a, &lda, &info, 1, 1); });
  return info;
}

// The library's thread count during the supernode-by-supernode phases: the
// many small blocks run on one thread (handing each of them to the
// library's threads costs more than the block itself), the large ones on the
// count in force when the phase began, which is restored at the end.
class PhaseThreads {
 public:
  PhaseThreads() : full_(openblas_get_num_threads()) { use(1); }
  ~PhaseThreads() { use(full_); }
  PhaseThreads(const PhaseThreads&) = delete;
  PhaseThreads& operator=(const PhaseThreads&) = delete;
  // Blocks from this size get the BLAS on all its threads, smaller ones on one.
  static constexpr double kThreadedFlops = 1.6e7;
  // Before a block of about `flops` floating-point operations.
  void block(double flops) { use(flops >= kThreadedFlops ? full_ : 1); }

 private:
  void use(int n) {
    if (n == now_) return;
    openblas_set_num_threads(n);
    now_ = n;
  }
  int full_;
  int now_ = 0;
};

}  // namespace zav::snldl::blas
