/*
 * Runs LAPACK's general solve and symmetric eigenvalue routines on whole arrays, passing n as the
 * leading dimension because the columns lie without gaps. The two drivers treat trouble
 * differently: LA_GESV reports it and stops the run, so its callers need no status, while LA_SYEV
 * returns silently.
 */
#include "common/dense/lapack_drivers.h"

#include <cstddef>
#include <new>
#include <vector>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/process/stop.h"

extern "C" {
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
            double* work, const int* lwork, int* info, std::size_t jobz_len, std::size_t uplo_len);
}

namespace zav::dense {

namespace {

[[noreturn]] void gesv_failure(int info, bool allocation) {
  fio::write_list(fio::kStdout, "Program terminated in LAPACK_90 subroutine ", "LA_GESV");
  fio::write_list(fio::kStdout, "Error indicator, INFO = ", std::int32_t{info});
  if (allocation)
    fio::write_list(fio::kStdout, "The statement ALLOCATE causes STATUS = ", std::int32_t{1});
  stop_run(16);
}

}  // namespace

void LA_GESV(Array2<double>& a, Array2<double>& b) {
  const int n = static_cast<int>(a.rows());
  if (a.cols() != a.rows()) gesv_failure(-1, false);
  if (b.rows() != a.rows()) gesv_failure(-2, false);
  // This follows the shape checks, so an A of order 0 still requires a B without rows.
  if (n == 0) return;
  std::vector<int> ipiv;
  try {
    ipiv.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    gesv_failure(-100, true);
  }
  const int nrhs = static_cast<int>(b.cols());
  int info = 0;
  dgesv_(&n, &nrhs, a.data(), &n, ipiv.data(), b.data(), &n, &info);
  if (info != 0) gesv_failure(info, false);
}

void LA_SYEV(Array2<double>& a, Array1<double>& w, char job) {
  if (a.cols() != a.rows() || w.size() != a.rows()) return;
  const int n = static_cast<int>(a.rows());
  if (n == 0) return;
  const char jobz = (job == 'v' || job == 'V') ? 'V' : 'N';
  const char uplo = 'U';
  int info = 0;
  int lwork = -1;
  double query = 0.0;
  // With lwork = -1 DSYEV computes no eigenvalues and only puts its preferred work size into
  // query.
  dsyev_(&jobz, &uplo, &n, a.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  // DSYEV needs at least 3n - 1 elements, 11 for n = 4; this keeps that minimum whatever the query
  // gave.
  if (lwork < 3 * n - 1) lwork = 3 * n - 1;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dsyev_(&jobz, &uplo, &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
}

}  // namespace zav::dense
