// Symmetric SOR with semi-iterative acceleration.
#include <cmath>

#include "sparse/itsolv/frame.h"
#include "sparse/itsolv/iteration_kernels.h"
#include "sparse/itsolv/reports.h"
#include "sparse/itsolv/si_parameter_change.h"
#include "sparse/itsolv/ssor_blocks.h"

namespace zav::itsolv {

namespace {

// Vectors of one iteration: u and u1 change roles as in SSORCG, while c, d, f and g are rebuilt
// each time and carry nothing over.
struct SsorsiVectors {
  RVec u, u1, c, d, f, g;
};

// Does a full forward and backward sweep from u, takes the total change as d, and lets the
// Chebyshev coefficients combine d, u and u1 into the next iterate, left in u1.
void SSORSI_ITERATION(RunState& st, const System& s, const SsorsiVectors& v) {
  const std::int64_t n = s.n;
  const int p = st.ITER - st.ITER_AT_CHANGE;
  DCOPY(n, s.rhs, v.g);
  DCOPY(n, v.u, v.f);
  DCOPY(n, v.f, v.d);
  SSOR_FORWARD_SWEEP(st, s, v.f, v.g, &v.c);
  // The forward sweep has already left g in the state the backward sweep's first step would
  // produce, so that step is skipped; c receives the forward change on the way.
  SSOR_BACKWARD_SWEEP(st, s, v.f, v.g, false);
  for (std::int64_t i = 1; i <= n; ++i) v.d(i) = v.f(i) - v.d(i);
  // The constants hold until the next parameter change. SPECR = 0.75 gives CHEB_SIGMA = 0.75 /
  // 1.25 = 0.6, GAMMA = 1.6, root = 0.8 and CHEB_R = 0.2 / 1.8 = 0.111.
  if (p == 0) {
    st.CHEB_SIGMA = st.SPECR / (2.0 - st.SPECR);
    st.GAMMA = 2.0 / (2.0 - st.SPECR);
    const double root = std::sqrt(std::fabs(1.0 - st.CHEB_SIGMA * st.CHEB_SIGMA));
    st.CHEB_R = (1.0 - root) / (1.0 + root);
  }
  const ChebyshevStep q = chebyshev_step(st, p);
  three_term(n, q.c1, v.d, q.c2, v.u, q.c3, v.u1);
  st.SSOR_RES_NORM2 = DDOT(n, v.d, v.d);
  st.CONVERGED = false;
  ssor_stopping_test(st, n, v.u);
  // OMEGA_STAR_TEST stands last because it also installs values: it must not run after convergence
  // or without adaptation.
  const bool go_on =
      !st.CONVERGED && !st.STOP_TEST_NAN && (st.ADAPT || st.PARTAD) && !OMEGA_STAR_TEST(st);
  if (go_on) {
    st.RES_NORM2 = DDOT(n, v.c, v.c);
    if (st.ITER == st.ITER_AT_CHANGE) st.RES_NORM2_AT_CHANGE = st.RES_NORM2;
    if (st.ITER != 0 && si_change_test(st, p)) {
      // Turns f into c - (d - swept d), which is the forward change that would be found at u + d;
      // its product with c feeds the new estimate.
      DCOPY(n, v.d, v.f);
      fill_vector(n, v.g, 0.0);
      SSOR_FORWARD_SWEEP(st, s, v.f, v.g);
      for (std::int64_t i = 1; i <= n; ++i) v.f(i) = v.f(i) + v.c(i) - v.d(i);
      SI_PARAMETER_CHANGE(st, DDOT(n, v.c, v.f), 3);
      if (st.ADAPT) {
        // f is free as work space once the product above is taken; d must survive for the next
        // call.
        if (st.BETADT) raise_betab(st, BETAB_NUMERATOR(s, v.d, v.g, v.f), st.SSOR_RES_NORM2);
        SSOR_PARAMETER_CHANGE(st, ssor_rayleigh_numerator(st, s, v.d, v.g), 3);
      }
    }
  }
  ITERATION_OUTPUT(st, n, s.a, v.u, v.g, 5);
}

}  // namespace

void Itsolv::SSORSI(std::int32_t& N, IntArray& IA, IntArray& JA, RealArray& A, RealArray& RHS,
                    RealArray& U, IntArray& IWKSP, std::int32_t& NW, RealArray& WKSP,
                    IntArray& IPARM, RealArray& RPARM, std::int32_t& IER) {
  if (!parameter_arrays_usable(IPARM, RPARM, 5, IER)) return;
  Frame f(state_, kSsorsiInfo, N, IA, JA, A, RHS, U, IWKSP, NW, WKSP, IPARM, RPARM, IER);
  if (!f.begin()) return;
  RunState& st = f.st;
  const std::int64_t n = N;
  if (f.prepare(5 * n)) {
    if (st.LEVEL >= 3) print_acceleration_heading(f.out());
    f.start_iteration_timer();
    const System& s = f.sys;
    const RVec w = f.wksp;
    const RVec b1 = w.part(1, n);
    if (st.ADAPT) ssor_adaptive_setup(st, s, b1, w.part(n + 1, n), w.part(2 * n + 1, n));
    SsorsiVectors even{s.u,
                       b1,
                       w.part(n + 1, n),
                       w.part(2 * n + 1, n),
                       w.part(3 * n + 1, n),
                       w.part(4 * n + 1, n)};
    // Only u and u1 are exchanged, as c is not carried from one iteration to the next.
    SsorsiVectors odd = even;
    odd.u = b1;
    odd.u1 = s.u;
    for (std::int32_t it = 0; it <= st.ITMAX; ++it) {
      st.ITER = it;
      SSORSI_ITERATION(st, s, it % 2 == 0 ? even : odd);
      if (f.loop_ends()) break;
    }
    f.end_of_loop();
    if (st.ITER % 2 == 1) DCOPY(n, b1, s.u);
    if (f.restore() && f.results(0)) {
      RPARM(5) = st.OMEGA;
      RPARM(6) = st.SPECR;
      RPARM(7) = st.BETAB;
    }
  }
  f.finish();
}

}  // namespace zav::itsolv
