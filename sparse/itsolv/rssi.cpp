// Semi-iteration on the red-black reduced system.
#include <cmath>

#include "sparse/itsolv/iteration_kernels.h"
#include "sparse/itsolv/reduced_system.h"
#include "sparse/itsolv/reports.h"
#include "sparse/itsolv/si_parameter_change.h"

namespace zav::itsolv {

namespace {

// u, u1: full vectors; d: the NB-vector delta(n).
void RSSI_ITERATION(RunState& st, const System& s, std::int32_t nb, const RVec& u, const RVec& u1,
                    const RVec& d) {
  const std::int32_t nr = s.n - nb;
  const RVec ub = u.part(nr + 1, nb), u1b = u1.part(nr + 1, nb);
  // The red unknowns must match the current black ones before the sweep below uses them to form
  // delta = b_B - H'u_R - u_B.
  red_from_black(s, nb, u);
  DCOPY(nb, s.rhs.part(nr + 1, nb), d);
  RED_TO_BLACK_SWEEP(s, nb, u.part(1, nr), d);
  for (std::int32_t i = 1; i <= nb; ++i) d(i) = d(i) - ub(i);
  st.RES_NORM2 = DDOT(nb, d, d);
  reduced_stopping_test(st, nb, ub);
  if (!st.CONVERGED && !st.STOP_TEST_NAN) {
    bool step_parameters = true;
    if (st.ADAPT) {
      // One step on the reduced system counts as two in the test. One iteration after a change p
      // is 2 and the test fails; after two it is 4 and a change becomes possible.
      const int p = 2 * (st.ITER - st.ITER_AT_CHANGE);
      if (st.ITER == 0 || si_change_test(st, p)) {
        const RVec u1r = u1.part(1, nr);
        fill_vector(nr, u1r, 0.0);
        // From a zero start this leaves -H d in the red part of u1, whose squared norm d'H'H d is
        // the numerator of the Rayleigh quotient.
        BLACK_TO_RED_SWEEP(s, nb, d, u1r);
        SI_PARAMETER_CHANGE(st, DDOT(nr, u1r, u1r), 2);
        // The call may have switched ADAPT off because its estimate reached 1. The step is then
        // taken below with the parameters already in force.
        if (st.ADAPT) {
          DCOPY(nb, ub, u1b);
          // New parameters start a new polynomial, so this step is u_B + GAMMA d and the older
          // iterate in u1 drops out.
          DAXPY(nb, st.GAMMA, d, u1b);
          step_parameters = false;
        }
      }
    }
    if (step_parameters) {
      const int p = st.ITER - st.ITER_AT_CHANGE;
      // Without an adaptive change at ITER 0 the parameters come from the given CME. For CME =
      // 0.8, c2m is 0.64, GAMMA 1.4706, CHEB_SIGMA 0.4706 and CHEB_R 0.4/1.6 = 0.25.
      if (p == 0) {
        const double c2m = st.CME * st.CME;
        st.GAMMA = 2.0 / (2.0 - c2m);
        st.CHEB_SIGMA = c2m / (2.0 - c2m);
        st.CHEB_R =
            (1.0 - std::sqrt(std::fabs(1.0 - c2m))) / (1.0 + std::sqrt(std::fabs(1.0 - c2m)));
      }
      const ChebyshevStep c = chebyshev_step(st, p);
      three_term(nb, c.c1, d, c.c2, ub, c.c3, u1b);
    }
  }
  // Delta can be lent as the work vector of the output, since the next iteration forms it anew.
  ITERATION_OUTPUT(st, nb, s.a.part(nr + 1, nb), ub, d, 7);
}

}  // namespace

void Itsolv::RSSI(std::int32_t& N, IntArray& IA, IntArray& JA, RealArray& A, RealArray& RHS,
                  RealArray& U, IntArray& IWKSP, std::int32_t& NW, RealArray& WKSP, IntArray& IPARM,
                  RealArray& RPARM, std::int32_t& IER) {
  if (!parameter_arrays_usable(IPARM, RPARM, 7, IER)) return;
  Frame f(state_, kRssiInfo, N, IA, JA, A, RHS, U, IWKSP, NW, WKSP, IPARM, RPARM, IER);
  if (!f.begin()) return;
  RunState& st = f.st;
  const std::int64_t n = N;
  if (prepare_reduced(f, [&](std::int64_t nb) { return n + nb; })) {
    if (st.LEVEL >= 3) print_acceleration_heading(f.out());
    f.start_iteration_timer();
    const System& s = f.sys;
    const std::int32_t nb = f.nb;
    const RVec u = s.u, u1 = f.wksp.part(1, n), d = f.wksp.part(n + 1, nb);
    if (N == 1) {
      u(1) = s.rhs(1);
      st.ITER = 0;
      st.CONVERGED = true;
    } else {
      for (std::int32_t it = 0; it <= st.ITMAX; ++it) {
        st.ITER = it;
        if (it % 2 == 0)
          RSSI_ITERATION(st, s, nb, u, u1, d);
        else
          RSSI_ITERATION(st, s, nb, u1, u, d);
        if (f.loop_ends()) break;
      }
    }
    f.end_of_loop();
    if (N != 1) {
      // The pass with an odd ITER had u1 as its current iterate, so that one is moved to U before
      // the red part is recomputed.
      if (st.ITER % 2 == 1) DCOPY(n, u1, u);
      red_from_black(s, nb, u);
    }
    if (f.restore()) f.results(0);
  }
  f.finish();
}

}  // namespace zav::itsolv
