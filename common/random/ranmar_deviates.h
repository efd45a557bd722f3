// Double-precision deviates drawn from the RANMAR stream (ranmar.h). Every
// uniform number below is one RANMAR draw, with its not-seeded stop and its
// redraw of exact zeros; the routines keep no state of their own.
//
// NORDEV     standard normal, Ahrens and Dieter's method FL (fl_normal.h)
// SETGMN     parameter vector of a multivariate normal (mvn_parameters.h)
//            from a mean vector and a covariance matrix; overwrites the upper
//            triangle of COVM (diagonal included) with the Cholesky factor R
// GENMVN     one deviate mean + R^T z from PARM (z drawn by NORDEV's steps)
// KRNORM     x(1..n) standard normal by Kinderman and Ramage's method
// KRCHISQ    x(1..n) approximate chi-square (Wilson-Hilferty on KRNORM)
// DCHOL      upper Cholesky factor in place; info 0 or the failing order
// WISHRT     packed Wishart deviate W = L B L^T, B by Bartlett's
//            decomposition on KRNORM deviates, at most 70 traits
//
// SETGMN with P <= 0 or a covariance matrix that is not positive definite
// and WISHRT with more than 70 traits write their messages and end the run
// with exit status 16.
#pragma once

#include <cstdint>

#include "common/dense/matrix_ref.h"
#include "common/random/ranmar.h"

namespace zav::random {

// Kinderman-Ramage constant A and its square (held as its own constant).
inline constexpr double kKrA = 2.216035867166471;
inline constexpr double kKrA2 = 4.910814964568252;
inline constexpr std::int32_t kWishrtMaxTraits = 70;

double NORDEV(Ranmar& r);

void SETGMN(dense::VecRef<const double> meanv, dense::MatRef<double> covm, std::int32_t p,
            dense::VecRef<double> parm);
void GENMVN(Ranmar& r, dense::VecRef<const double> parm, dense::VecRef<double> x,
            dense::VecRef<double> work);

void KRNORM(Ranmar& r, dense::VecRef<double> x, std::int32_t n);
void KRCHISQ(Ranmar& r, dense::VecRef<double> x, std::int32_t df, std::int32_t n);

// a(1..lda, 1..n): factor of the leading n x n block.
void DCHOL(dense::MatRef<double> a, std::int32_t lda, std::int32_t n, std::int32_t& info);

// l, w: packed lower triangles of order n by columns (L(1,1), L(2,1), ...,
// L(n,1), L(2,2), ...). spare is not read. The diagonal of the Bartlett
// factor holds square roots of chi-square deviates with df - i + 1 degrees
// of freedom for row i.
void WISHRT(Ranmar& r, dense::VecRef<const double> l, dense::VecRef<double> w, std::int32_t n,
            dense::VecRef<const double> spare, std::int32_t df);

}  // namespace zav::random
