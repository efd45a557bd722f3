// Conjugate gradients on the red-black reduced system.
#include <cmath>

#include "sparse/itsolv/cg_parameter_change.h"
#include "sparse/itsolv/iteration_kernels.h"
#include "sparse/itsolv/reduced_system.h"
#include "sparse/itsolv/reports.h"

namespace zav::itsolv {

namespace {

// u, u1: full vectors (black parts used); d, d1, w: NB vectors.
void RSCG_ITERATION(RunState& st, const System& s, std::int32_t nb, const RVec& u, const RVec& u1,
                    const RVec& d, const RVec& d1, const RVec& w, const RVec& tri, CgHistory& h) {
  const std::int32_t nr = s.n - nb;
  const RVec ub = u.part(nr + 1, nb), u1b = u1.part(nr + 1, nb);
  // During this call RES_NORM2 still holds the value of the previous iteration, since the next
  // line is what replaces it.
  if (st.ADAPT) CG_PARAMETER_CHANGE(st, tri, h, 2);
  st.RES_NORM2 = DDOT(nb, d, d);
  reduced_stopping_test(st, nb, ub);
  if (!st.CONVERGED && !st.STOP_TEST_NAN) {
    // The red part of the other iterate serves as scratch. Nothing is lost by that, because RSCG
    // rebuilds the red unknowns from the black ones after its loop.
    const RVec u1r = u1.part(1, nr);
    fill_vector(nr, u1r, 0.0);
    BLACK_TO_RED_SWEEP(s, nb, d, u1r);
    fill_vector(nb, w, 0.0);
    // Both sweeps subtract and both targets start at zero, so the two minus signs cancel and w =
    // H'H d.
    RED_TO_BLACK_SWEEP(s, nb, u1r, w);
    const double t = DDOT(nb, d, w);
    // The product of w with d1, the previous delta, is passed as a function, so it costs nothing
    // unless it is called. On a false return neither the iterate nor delta is advanced.
    if (cg_step_parameters(st, h, t, [&] { return DDOT(nb, w, d1); })) {
      const double c1 = st.RHO * st.GAMMA, c3 = 1.0 - st.RHO, c4 = st.RHO * (1.0 - st.GAMMA);
      three_term(nb, c1, d, st.RHO, ub, c3, u1b);
      // Delta follows the same recurrence as the iterate, so no new residual has to be formed:
      // with RHO = 1 and GAMMA = 1, u_B becomes u_B + d and delta becomes w.
      three_term(nb, c1, w, c4, d, c3, d1);
    }
  }
  ITERATION_OUTPUT(st, nb, s.a.part(nr + 1, nb), ub, w, 6);
}

}  // namespace

void Itsolv::RSCG(std::int32_t& N, IntArray& IA, IntArray& JA, RealArray& A, RealArray& RHS,
                  RealArray& U, IntArray& IWKSP, std::int32_t& NW, RealArray& WKSP, IntArray& IPARM,
                  RealArray& RPARM, std::int32_t& IER) {
  if (!parameter_arrays_usable(IPARM, RPARM, 6, IER)) return;
  Frame f(state_, kRscgInfo, N, IA, JA, A, RHS, U, IWKSP, NW, WKSP, IPARM, RPARM, IER);
  if (!f.begin()) return;
  RunState& st = f.st;
  const std::int64_t n = N;
  const std::int64_t tri_len = tridiagonal_length(st);
  // For n = 10 and nb = 5 the parts are u1 at 1..10, d0 at 11..15, d1 at 16..20, w at 21..25, and
  // tri from 26 on.
  if (prepare_reduced(f, [&](std::int64_t nb) { return n + 3 * nb + tri_len; })) {
    if (st.LEVEL >= 3) {
      print_acceleration_heading(f.out());
      if (st.ADAPT)
        f.out().line(" CME IS THE ESTIMATE OF THE LARGEST EIGENVALUE OF THE JACOBI MATRIX");
    }
    f.start_iteration_timer();
    const System& s = f.sys;
    const std::int32_t nb = f.nb, nr = N - nb;
    const RVec u = s.u, u1 = f.wksp.part(1, n), d0 = f.wksp.part(n + 1, nb),
               d1 = f.wksp.part(n + nb + 1, nb), w = f.wksp.part(n + 2 * nb + 1, nb),
               tri = f.wksp.part(n + 3 * nb + 1, tri_len);
    if (N == 1) {
      u(1) = s.rhs(1);
      st.ITER = 0;
      st.CONVERGED = true;
    } else {
      // delta(0) = b_B - H'(b_R - H u_B(0)) - u_B(0).
      {
        const RVec wr = u1.part(1, nr);
        DCOPY(nr, s.rhs, wr);
        BLACK_TO_RED_SWEEP(s, nb, u.part(nr + 1, nb), wr);
        DCOPY(nb, s.rhs.part(nr + 1, nb), d0);
        RED_TO_BLACK_SWEEP(s, nb, wr, d0);
        for (std::int32_t i = 1; i <= nb; ++i) d0(i) = d0(i) - u(nr + i);
      }
      CgHistory h;
      for (std::int32_t it = 0; it <= st.ITMAX; ++it) {
        st.ITER = it;
        // The two pairs of vectors trade roles by parity, so each new iterate overwrites the
        // oldest one and nothing is copied.
        if (it % 2 == 0)
          RSCG_ITERATION(st, s, nb, u, u1, d0, d1, w, tri, h);
        else
          RSCG_ITERATION(st, s, nb, u1, u, d1, d0, w, tri, h);
        if (f.loop_ends()) break;
      }
      keep_eigenvalue_estimates(st, h);
    }
    f.end_of_loop();
    if (N != 1) {
      // An iterate tested at an odd ITER, say 7, lies in u1. The copy must precede red_from_black,
      // as it also brings over a red part that was used as scratch.
      if (st.ITER % 2 == 1) DCOPY(n, u1, u);
      red_from_black(s, nb, u);
    }
    if (f.restore()) f.results(tridiagonal_unused(st));
  }
  f.finish();
}

}  // namespace zav::itsolv
