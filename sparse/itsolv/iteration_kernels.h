// Small steps that several iterations share: the stopping test of the
// Jacobi-type methods, B times a vector on the scaled storage, the
// parameters and the curvature test of the conjugate-gradient steps, and
// the three-term update of the accelerated methods.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "sparse/itsolv/cg_parameter_change.h"
#include "sparse/itsolv/preparation.h"
#include "sparse/itsolv/run_state.h"
#include "sparse/itsolv/vec1.h"

namespace zav::itsolv {

// U_NORM2 := u.u at iterations 0 to 5 and every fifth (0 stored as 1).
inline void update_u_norm2(RunState& st, std::int64_t n, const RVec& u) {
  if (st.ITER <= 5 || st.ITER % 5 == 0) {
    const double v = DDOT(n, u, u);
    st.U_NORM2 = v == 0.0 ? 1.0 : v;
  }
}

// STOP_TEST := tl/tr and CONVERGED := tl < ZETA tr. A value that is not a
// number is never taken for convergence: it ends the iteration as a failure.
// Nor is a norm that overflowed: an iterate that diverged past 1e154 has
// u'u = Infinity, which would make any residual look small beside it.
inline void decide_stop(RunState& st, double tl, double tr) {
  st.STOP_TEST = tl / tr;
  st.CONVERGED = tl < st.ZETA * tr;
  st.STOP_TEST_NAN = std::isnan(st.STOP_TEST) || !std::isfinite(tl) || !std::isfinite(tr);
  if (st.STOP_TEST_NAN) st.CONVERGED = false;
}

// The test |residual| / ((1 - c) |u|) < ZETA on the residual norm
// sqrt(res_norm2) (reduced systems pass c^2 and 2 RES_NORM2).
inline void stopping_test(RunState& st, double c, double res_norm2) {
  if (c == 1.0)
    decide_stop(st, 1.0, std::sqrt(st.U_NORM2));
  else
    decide_stop(st, std::sqrt(res_norm2), (1.0 - c) * std::sqrt(st.U_NORM2));
}

// y := 0, then y := B x (B the stored off-diagonal part with its sign
// changed; with ISYM = 0 each entry counts for both triangles).
inline void jacobi_matrix_times(const System& s, const RVec& x, const RVec& y) {
  fill_vector(s.n, y, 0.0);
  for (std::int32_t i = 1; i <= s.n; ++i)
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) {
      const std::int32_t j = s.ja(k);
      y(i) -= s.a(k) * x(j);
      if (s.isym == 0) y(j) -= s.a(k) * x(i);
    }
}

// x' B x: the sum over rows of x(i) (-sum of a(i,j) x(j)), doubled with
// ISYM = 0.
inline double jacobi_quadratic_form(const System& s, const RVec& x) {
  double sum = 0.0;
  for (std::int32_t i = 1; i <= s.n; ++i) {
    double row = 0.0;
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) row -= s.a(k) * x(s.ja(k));
    sum += x(i) * row;
  }
  return s.isym == 0 ? 2.0 * sum : sum;
}

// On a positive semi-definite system every conjugate-gradient step has
// 1/GAMMA >= 0: the curvature of its pseudo-residual delta, delta'A delta,
// over delta'delta (the scaled matrix has a unit diagonal, so this quotient
// lies between its extreme eigenvalues, which average 1). A quotient below
// -sqrt(DRELPR) is a negative curvature beyond rounding and proves the
// matrix indefinite: sets NEGATIVE_CURVATURE and returns true. norm2 is
// the squared norm the quotient divides by: below the smallest normal
// double (a pseudo-residual that the recurrences drove far past the
// solution's rounding, as on ill-conditioned equations whose stopping test
// cannot be met) its digits are gone, and the quotient proves nothing.
// (The curvature p'Ap of the search direction has the sign of RHO GAMMA,
// but that sign rests on recurrence identities that rounding loses on
// singular systems, so it is not taken as proof.)
inline bool negative_curvature(RunState& st, double quotient, double norm2) {
  if (!(quotient < -std::sqrt(st.DRELPR))) return false;
  if (!(norm2 >= std::numeric_limits<double>::min())) return false;
  st.NEGATIVE_CURVATURE = true;
  return true;
}

// GAMMA and RHO of a conjugate-gradient step on the system (I - G) u = c,
// from RES_NORM2 = delta'delta and t = delta' G delta, computed directly
// from delta; w_d1() gives (G delta)' delta(n-1), read with full storage
// (ISYM != 0) only. False when the step meets a negative curvature: of its
// pseudo-residual (RHO and GAMMA left) or, through the pivots of the
// tridiagonal matrix its parameters build, of its search direction.
template <class WDotD1>
inline bool cg_step_parameters(RunState& st, CgHistory& h, double t, WDotD1 w_d1) {
  h.GAMMA_PREV = st.GAMMA;
  h.RHO_PREV = st.RHO;
  const double quotient = 1.0 - t / st.RES_NORM2;
  if (negative_curvature(st, quotient, st.RES_NORM2)) return false;
  st.GAMMA = 1.0 / quotient;
  if (st.ITER == st.ITER_AT_CHANGE) {
    st.RHO = 1.0;
  } else {
    st.RHO = st.ISYM == 0 ? 1.0 / (1.0 - st.GAMMA * st.RES_NORM2 /
                                             (st.RES_NORM2_AT_CHANGE * h.RHO_PREV * h.GAMMA_PREV))
                          : 1.0 / (1.0 - st.GAMMA * w_d1() / st.RES_NORM2_AT_CHANGE);
  }
  if (st.ITER == st.ITER_AT_CHANGE) h.lanczos.restart();
  const double curvature = h.lanczos.add(st.GAMMA, st.RHO, h.GAMMA_PREV, h.RHO_PREV);
  if (negative_curvature(st, curvature, st.RES_NORM2)) return false;
  st.RES_NORM2_AT_CHANGE = st.RES_NORM2;
  return true;
}

// z := c1 x + c2 y + c3 z over n elements; z is not read when c3 is 0.
inline void three_term(std::int64_t n, double c1, const RVec& x, double c2, const RVec& y,
                       double c3, const RVec& z) {
  if (c3 == 0.0) {
    for (std::int64_t i = 1; i <= n; ++i) z(i) = c1 * x(i) + c2 * y(i);
  } else {
    for (std::int64_t i = 1; i <= n; ++i) z(i) = c1 * x(i) + c2 * y(i) + c3 * z(i);
  }
}

// The coefficients (c1, c2, c3) of Chebyshev step p since the last change of
// the parameters, with the recursion of RHO; p = 0 starts it (RHO = 1). The
// caller has set GAMMA and CHEB_SIGMA for the current bounds.
struct ChebyshevStep {
  double c1, c2, c3;
};
inline ChebyshevStep chebyshev_step(RunState& st, int p) {
  if (p == 0) {
    st.RHO = 1.0;
    return {st.GAMMA, 1.0, 0.0};
  }
  if (p == 1)
    st.RHO = 1.0 / (1.0 - st.CHEB_SIGMA * st.CHEB_SIGMA / 2.0);
  else
    st.RHO = 1.0 / (1.0 - st.RHO * st.CHEB_SIGMA * st.CHEB_SIGMA / 4.0);
  return {st.RHO * st.GAMMA, st.RHO, 1.0 - st.RHO};
}

}  // namespace zav::itsolv
