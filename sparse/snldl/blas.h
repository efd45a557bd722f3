// The BLAS and LAPACK routines of the supernodal solver, called through the
// Fortran interface of the linked library (OpenBLAS with LAPACK, 4-byte
// integers). The wrappers take plain ints and pointers; every increment the
// package uses is 1 unless a stride is named.
#pragma once

#include <cstddef>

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

inline double ddot(int n, const double* x, int incx, const double* y, int incy) {
  return n > 0 ? ddot_(&n, x, &incx, y, &incy) : 0.0;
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
inline void dgemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x,
                  int incx, double beta, double* y) {
  const int one = 1;
  if (m > 0 && n > 0) dgemv_(&trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &one, 1);
}
inline void dgemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda,
                  const double* b, int ldb, double beta, double* c, int ldc) {
  if (m > 0 && n > 0 && k > 0)
    dgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void dsyrk(char uplo, char trans, int n, int k, double alpha, const double* a, int lda,
                  double beta, double* c, int ldc) {
  if (n > 0 && k > 0) dsyrk_(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
}
inline void dsymm(char side, char uplo, int m, int n, double alpha, const double* a, int lda,
                  const double* b, int ldb, double beta, double* c, int ldc) {
  if (m > 0 && n > 0) dsymm_(&side, &uplo, &m, &n, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void dtrsm(char side, char uplo, char ta, char diag, int m, int n, double alpha,
                  const double* a, int lda, double* b, int ldb) {
  if (m > 0 && n > 0)
    dtrsm_(&side, &uplo, &ta, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}
inline void dtrmm(char side, char uplo, char ta, char diag, int m, int n, double alpha,
                  const double* a, int lda, double* b, int ldb) {
  if (m > 0 && n > 0)
    dtrmm_(&side, &uplo, &ta, &diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}
inline int dpotrf(char uplo, int n, double* a, int lda) {
  int info = 0;
  if (n > 0) dpotrf_(&uplo, &n, a, &lda, &info, 1);
  return info;
}
inline int dtrtri(char uplo, char diag, int n, double* a, int lda) {
  int info = 0;
  if (n > 0) dtrtri_(&uplo, &diag, &n, a, &lda, &info, 1, 1);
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
