// Jacobi conjugate gradients.
#include <cmath>

#include "sparse/itsolv/cg_parameter_change.h"
#include "sparse/itsolv/frame.h"
#include "sparse/itsolv/iteration_kernels.h"
#include "sparse/itsolv/reports.h"

namespace zav::itsolv {

namespace {

// One iteration: u, d = u(n), delta(n); u1, d1 = u(n-1), delta(n-1) on
// entry and u(n+1), delta(n+1) on return; bd := B delta(n).
void JCG_ITERATION(RunState& st, const System& s, const RVec& u, const RVec& u1, const RVec& d,
                   const RVec& d1, const RVec& bd, const RVec& tri, CgHistory& h) {
  const std::int64_t n = s.n;
  // Runs before the stopping test, which divides by 1 - CME and so uses the newest estimate.
  if (st.ADAPT) CG_PARAMETER_CHANGE(st, tri, h, 1);
  st.RES_NORM2 = DDOT(n, d, d);
  update_u_norm2(st, n, u);
  stopping_test(st, st.CME, st.RES_NORM2);
  if (!st.CONVERGED && !st.STOP_TEST_NAN) {
    jacobi_matrix_times(s, d, bd);
    const double dbd = DDOT(n, d, bd);
    // On negative curvature the step is skipped and u1 and d1 stay as they were, so u remains the
    // last iterate tested.
    if (cg_step_parameters(st, h, dbd, [&] { return DDOT(n, bd, d1); })) {
      // With RHO = 1 and GAMMA = 0.5 this gives c1 = 0.5, c3 = 0 and c4 = 0.5: the older vectors
      // drop out, as a first step needs.
      const double c1 = st.RHO * st.GAMMA, c3 = 1.0 - st.RHO, c4 = st.RHO * (1.0 - st.GAMMA);
      three_term(n, c1, d, st.RHO, u, c3, u1);
      // The next delta comes from bd, already formed for the parameters, which saves a second
      // matrix product per iteration.
      three_term(n, c1, bd, c4, d, c3, d1);
    }
  }
  ITERATION_OUTPUT(st, n, s.a, u, bd, 1);
}

}  // namespace

void Itsolv::JCG(std::int32_t& N, IntArray& IA, IntArray& JA, RealArray& A, RealArray& RHS,
                 RealArray& U, IntArray& IWKSP, std::int32_t& NW, RealArray& WKSP, IntArray& IPARM,
                 RealArray& RPARM, std::int32_t& IER) {
  if (!parameter_arrays_usable(IPARM, RPARM, 1, IER)) return;
  Frame f(state_, kJcgInfo, N, IA, JA, A, RHS, U, IWKSP, NW, WKSP, IPARM, RPARM, IER);
  if (!f.begin()) return;
  RunState& st = f.st;
  const std::int64_t n = N;
  // Must follow begin(), which loads ITMAX and ISYM: ITMAX = 100 gives 200 words, or 402 with full
  // storage.
  const std::int64_t tri_len = tridiagonal_length(st);
  if (f.prepare(4 * n + tri_len)) {
    if (st.LEVEL >= 3) {
      print_acceleration_heading(f.out());
      if (st.ADAPT)
        f.out().line(" CME IS THE ESTIMATE OF THE LARGEST EIGENVALUE OF THE JACOBI MATRIX");
    }
    f.start_iteration_timer();
    const System& s = f.sys;
    const RVec u = s.u, u1 = f.wksp.part(1, n), d0 = f.wksp.part(n + 1, n),
               d1 = f.wksp.part(2 * n + 1, n), bd = f.wksp.part(3 * n + 1, n),
               tri = f.wksp.part(4 * n + 1, tri_len);
    DCOPY(n, s.rhs, d0);
    JACOBI_PRODUCT(s, u, d0);
    for (std::int64_t i = 1; i <= n; ++i) d0(i) = d0(i) - u(i);
    CgHistory h;
    // Pass 0 tests the start vector, so up to ITMAX + 1 passes run. Swapping the arguments by
    // parity exchanges old and new vectors without copying.
    for (std::int32_t it = 0; it <= st.ITMAX; ++it) {
      st.ITER = it;
      if (it % 2 == 0)
        JCG_ITERATION(st, s, u, u1, d0, d1, bd, tri, h);
      else
        JCG_ITERATION(st, s, u1, u, d1, d0, bd, tri, h);
      if (f.loop_ends()) break;
    }
    f.end_of_loop();
    keep_eigenvalue_estimates(st, h);
    // After an odd iteration, such as 7, the tested iterate lies in u1. It must reach U before
    // restore() unscales and reorders the system.
    if (st.ITER % 2 == 1) DCOPY(n, u1, u);
    if (f.restore()) f.results(tridiagonal_unused(st));
  }
  f.finish();
}

}  // namespace zav::itsolv
