// Symmetric SOR with conjugate-gradient acceleration.
#include <cmath>

#include "sparse/itsolv/cg_parameter_change.h"
#include "sparse/itsolv/frame.h"
#include "sparse/itsolv/iteration_kernels.h"
#include "sparse/itsolv/reports.h"
#include "sparse/itsolv/ssor_blocks.h"

namespace zav::itsolv {

namespace {

// Vectors of one iteration. On entry u is the current iterate and u1 the one before it; on return
// u1 holds the next iterate and c1 the c that belongs to it, so the caller swaps the two pairs
// instead of copying.
struct SsorcgVectors {
  RVec u, u1, c, c1, d, t, w, tri;
};

// c't = omega/(2 - omega) d'Ad, d the SSOR pseudo-residual: with 0 <
// omega < 2 the SSOR preconditioner is positive definite and c't/c'c
// (1/GAMMA) has the sign of the curvature d'Ad; so has `curvature`, the
// pivot quotient of the tridiagonal matrix of the preconditioned system
// (as in JCG), for the search direction. d is formed from c + u, so the
// quotients are taken only while c is well above the rounding of u.
bool indefinite(RunState& st, double ct, double curvature) {
  // The zero test comes first because the quotient below divides by RES_NORM2.
  if (st.RES_NORM2 == 0.0 || !(st.OMEGA > 0.0 && st.OMEGA < 2.0)) return false;
  if (st.RES_NORM2 < std::sqrt(st.DRELPR) * st.U_NORM2) return false;
  return negative_curvature(st, ct / st.RES_NORM2, st.RES_NORM2) ||
         negative_curvature(st, curvature, st.RES_NORM2);
}

// Completes the stored forward change c to the full pseudo-residual d by a backward sweep, forms t
// as d minus a forward sweep of d with right side zero, and takes GAMMA and RHO from c'c and c't.
// The stopping test judges u, not the newer iterate in u1.
void SSORCG_ITERATION(RunState& st, const System& s, const SsorcgVectors& v, CgHistory& h) {
  const std::int64_t n = s.n;
  if (st.ADAPT || st.PARTAD) CG_PARAMETER_CHANGE(st, v.tri, h, 3);
  // The sweep may overwrite its right side, so w is a fresh copy of rhs. c + u is the point the
  // forward sweep had reached, where the backward sweep goes on.
  DCOPY(n, s.rhs, v.w);
  DCOPY(n, v.c, v.d);
  DAXPY(n, 1.0, v.u, v.d);
  SSOR_BACKWARD_SWEEP(st, s, v.d, v.w);
  for (std::int64_t i = 1; i <= n; ++i) v.d(i) = v.d(i) - v.u(i);
  DCOPY(n, v.d, v.t);
  fill_vector(n, v.w, 0.0);
  SSOR_FORWARD_SWEEP(st, s, v.t, v.w);
  for (std::int64_t i = 1; i <= n; ++i) v.t(i) = v.d(i) - v.t(i);

  double p1 = 0.0, p2 = 0.0, p3 = 0.0, curvature = 0.0;
  st.RES_NORM2 = DDOT(n, v.c, v.c);
  const double ct = st.RES_NORM2 == 0.0 ? 0.0 : DDOT(n, v.c, v.t);
  if (st.RES_NORM2 != 0.0 && ct != 0.0) {
    double cc1 = 0.0, tc1 = 0.0;
    if (st.ISYM != 0) {
      cc1 = DDOT(n, v.c, v.c1);
      tc1 = DDOT(n, v.t, v.c1);
    }
    // Saved before being overwritten: the RHO recurrence and the tridiagonal matrix need both old
    // values.
    h.GAMMA_PREV = st.GAMMA;
    h.RHO_PREV = st.RHO;
    st.GAMMA = st.RES_NORM2 / ct;
    // RES_NORM2_AT_CHANGE still holds the c'c of the step before. If c'c fell from 4 to 1 with
    // RHO_PREV and both GAMMAs equal to 1, RHO = 1 / (1 - 1/4) = 4/3, hence p2 = 4/3 and p3 =
    // -1/3.
    if (st.ITER == st.ITER_AT_CHANGE)
      st.RHO = 1.0;
    else if (st.ISYM == 0)
      st.RHO = 1.0 / (1.0 - st.RES_NORM2 * st.GAMMA /
                                (st.RES_NORM2_AT_CHANGE * h.RHO_PREV * h.GAMMA_PREV));
    else
      st.RHO = 1.0 / (1.0 - (cc1 - tc1) * st.GAMMA / st.RES_NORM2_AT_CHANGE);
    st.RES_NORM2_AT_CHANGE = st.RES_NORM2;
    if (st.ITER == st.ITER_AT_CHANGE) h.lanczos.restart();
    curvature = h.lanczos.add(st.GAMMA, st.RHO, h.GAMMA_PREV, h.RHO_PREV);
    p1 = st.RHO * st.GAMMA;
    p2 = st.RHO;
    p3 = 1.0 - st.RHO;
    three_term(n, p1, v.d, p2, v.u, p3, v.u1);
  }
  st.SSOR_RES_NORM2 = DDOT(n, v.d, v.d);
  st.CONVERGED = false;
  ssor_stopping_test(st, n, v.u);
  if (!st.CONVERGED && !st.STOP_TEST_NAN && indefinite(st, ct, curvature)) {
    ITERATION_OUTPUT(st, n, s.a, v.u, v.w, 4);
    return;
  }
  if (!st.CONVERGED && !st.STOP_TEST_NAN) {
    bool new_forward = false;
    if (st.ADAPT) {
      if (OMEGA_STAR_TEST(st)) {
        new_forward = true;
      } else if (SSOR_CHANGE_TEST(st)) {
        // c1 can serve as work space here because new_forward has it rebuilt below.
        if (st.BETADT) raise_betab(st, BETAB_NUMERATOR(s, v.d, v.w, v.c1), st.SSOR_RES_NORM2);
        SSOR_PARAMETER_CHANGE(st, ssor_rayleigh_numerator(st, s, v.d, v.w), 3);
        new_forward = true;
      }
    }
    // A changed OMEGA changes the sweep itself, so the next c needs a real sweep over u1.
    if (new_forward) {
      DCOPY(n, s.rhs, v.w);
      DCOPY(n, v.u1, v.c1);
      SSOR_FORWARD_SWEEP(st, s, v.c1, v.w);
      for (std::int64_t i = 1; i <= n; ++i) v.c1(i) = v.c1(i) - v.u1(i);
    } else {
      // With OMEGA unchanged, c is a constant minus a linear function of u. As p2 + p3 = 1, the
      // combination that gave u1 also gives its c, with -t for the part of d, and a sweep is
      // saved.
      three_term(n, -p1, v.t, p2, v.c, p3, v.c1);
    }
  }
  ITERATION_OUTPUT(st, n, s.a, v.u, v.w, 4);
}

}  // namespace

void Itsolv::SSORCG(std::int32_t& N, IntArray& IA, IntArray& JA, RealArray& A, RealArray& RHS,
                    RealArray& U, IntArray& IWKSP, std::int32_t& NW, RealArray& WKSP,
                    IntArray& IPARM, RealArray& RPARM, std::int32_t& IER) {
  if (!parameter_arrays_usable(IPARM, RPARM, 4, IER)) return;
  Frame f(state_, kSsorcgInfo, N, IA, JA, A, RHS, U, IWKSP, NW, WKSP, IPARM, RPARM, IER);
  if (!f.begin()) return;
  RunState& st = f.st;
  const std::int64_t n = N;
  const std::int64_t tri_len = tridiagonal_length(st);
  if (f.prepare(6 * n + tri_len)) {
    if (st.LEVEL >= 3) {
      print_acceleration_heading(f.out());
      f.out().line(" S-PRIME IS AN INITIAL ESTIMATE FOR NEW CME");
    }
    f.start_iteration_timer();
    const System& s = f.sys;
    const RVec w = f.wksp;
    const RVec b1 = w.part(1, n), b2 = w.part(n + 1, n), b3 = w.part(2 * n + 1, n);
    // Must precede the first sweep, which needs OMEGA, and the filling of b1 to b3, its work
    // space.
    if (st.ADAPT) ssor_adaptive_setup(st, s, b1, b2, b3);
    DCOPY(n, s.rhs, b1);
    DCOPY(n, s.u, b2);
    SSOR_FORWARD_SWEEP(st, s, b2, b1);
    for (std::int64_t i = 1; i <= n; ++i) b2(i) = b2(i) - s.u(i);
    SsorcgVectors even{s.u,
                       b1,
                       b2,
                       b3,
                       w.part(3 * n + 1, n),
                       w.part(4 * n + 1, n),
                       w.part(5 * n + 1, n),
                       w.part(6 * n + 1, tri_len)};
    SsorcgVectors odd = even;
    odd.u = b1;
    odd.u1 = s.u;
    odd.c = b3;
    odd.c1 = b2;
    CgHistory h;
    for (std::int32_t it = 0; it <= st.ITMAX; ++it) {
      st.ITER = it;
      SSORCG_ITERATION(st, s, it % 2 == 0 ? even : odd, h);
      if (f.loop_ends()) break;
    }
    f.end_of_loop();
    keep_eigenvalue_estimates(st, h);
    // An odd last iteration tested b1 (ITER = 3), an even one s.u itself (ITER = 2).
    if (st.ITER % 2 == 1) DCOPY(n, b1, s.u);
    if (f.restore() && f.results(tridiagonal_unused(st))) {
      RPARM(5) = st.OMEGA;
      RPARM(6) = st.SPECR;
      RPARM(7) = st.BETAB;
    }
  }
  f.finish();
}

}  // namespace zav::itsolv
