// The multivariate-normal parameter vector shared by SETGMN/GENMVN (double
// precision, RANMAR) and SETGMN_SP/MVN_DEVIATE_SP (single precision, the
// combined generator), and the in-place upper Cholesky factor they use
// (DCHOL, SCHOL). Written once for both precisions.
//
// PARM (length P(P+3)/2 + 1):
//   1                      P as a real
//   2 .. P+1               the mean vector
//   P+2 .. P(P+3)/2 + 1    the upper Cholesky factor R (R^T R = covariance)
//                          packed by rows: R(1,1..P), R(2,2..P), ..., R(P,P);
//                          R(j,i), j <= i, at i + (j-1)P - j(j-1)/2 + P + 1.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/dense/matrix_ref.h"

namespace zav::random {

// 1-based position of R(j,i), j <= i, in PARM.
inline std::int64_t parm_position(std::int64_t j, std::int64_t i, std::int64_t p) {
  return i + (j - 1) * p - j * (j - 1) / 2 + p + 1;
}

// Column-by-column upper Cholesky factor in place (the upper triangle of the
// leading n x n block of a; the strictly lower triangle is neither read nor
// written). Returns 0, or the order j of the first leading minor that is not
// positive: then the entries above the diagonal of column j hold their new
// values, a(j,j) and the later columns are unchanged.
template <class Real>
std::int32_t upper_cholesky(dense::MatRef<Real> a, std::int32_t n) {
  for (std::int32_t j = 1; j <= n; ++j) {
    Real s = 0;
    for (std::int32_t k = 1; k <= j - 1; ++k) {
      Real dot = 0;
      for (std::int32_t l = 1; l <= k - 1; ++l) dot += a(l, k) * a(l, j);
      const Real t = (a(k, j) - dot) / a(k, k);
      a(k, j) = t;
      s += t * t;
    }
    s = a(j, j) - s;
    if (s <= 0) return j;
    a(j, j) = std::sqrt(s);
  }
  return 0;
}

// The stops of SETGMN: P <= 0, or a covariance matrix that is not positive
// definite; messages on standard output, exit status 16.
[[noreturn]] void setgmn_nonpositive_order(std::int32_t p);
[[noreturn]] void setgmn_not_positive_definite();

// SETGMN in the precision Real.
template <class Real>
void set_mvn_parameters(dense::VecRef<const Real> meanv, dense::MatRef<Real> covm, std::int32_t p,
                        dense::VecRef<Real> parm) {
  if (p <= 0) setgmn_nonpositive_order(p);
  parm(1) = static_cast<Real>(p);
  for (std::int32_t i = 1; i <= p; ++i) parm(i + 1) = meanv(i);
  if (upper_cholesky(covm, p) != 0) setgmn_not_positive_definite();
  for (std::int32_t j = 1; j <= p; ++j)
    for (std::int32_t i = j; i <= p; ++i) parm(parm_position(j, i, p)) = covm(j, i);
}

// GENMVN in the precision Real: work(1..p) = p standard normal deviates of
// `normal`, in order, then x(i) = mean(i) + sum_j<=i R(j,i) work(j).
template <class Real, class Normal>
void mvn_deviate(dense::VecRef<const Real> parm, dense::VecRef<Real> x, dense::VecRef<Real> work,
                 Normal&& normal) {
  const auto p = static_cast<std::int32_t>(parm(1));
  if (p < 1) return;
  for (std::int32_t i = 1; i <= p; ++i) work(i) = normal();
  for (std::int32_t i = 1; i <= p; ++i) {
    Real ae = 0;
    for (std::int32_t j = 1; j <= i; ++j) ae += parm(parm_position(j, i, p)) * work(j);
    x(i) = ae + parm(i + 1);
  }
}

}  // namespace zav::random
