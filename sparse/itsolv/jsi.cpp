// Jacobi semi-iteration.
#include <algorithm>
#include <cmath>

#include "sparse/itsolv/frame.h"
#include "sparse/itsolv/iteration_kernels.h"
#include "sparse/itsolv/reports.h"
#include "sparse/itsolv/si_parameter_change.h"

namespace zav::itsolv {

namespace {

void report_new_sme(const RunState& st, double s1, double s2) {
  if (st.LEVEL < 2) return;
  const Listing out(st.NOUT);
  out.blank();
  out.fmt("(30X,A)", "ESTIMATE OF SMALLEST EIGENVALUE OF JACOBI");
  out.fmt("(37X,A,I5)", "MATRIX (SME) CHANGED AT ITERATION ", st.ITER);
  out.fmt("(35X,A,E15.7)", "FIRST ESTIMATE OF SME            =", s1);
  out.fmt("(35X,A,E15.7)", "SECOND ESTIMATE OF SME           =", s2);
  out.fmt("(35X,A,E15.7)", "NEW ESTIMATE OF SME              =", st.SME);
  out.blank();
}

void chebyshev_from_bounds(RunState& st) {
  // Bounds of 0.8 and -0.8 give CHEB_SIGMA = 1.6 / 2 = 0.8 and GAMMA = 1; symmetric bounds always
  // give GAMMA = 1.
  st.CHEB_SIGMA = (st.CME - st.SME) / (2.0 - st.CME - st.SME);
  st.GAMMA = 2.0 / (2.0 - st.CME - st.SME);
}

// One iteration: u = u(n); u1 = u(n-1) on entry, u(n+1) on return (kept
// when u(n) is accepted); d := delta(n).
void JSI_ITERATION(RunState& st, const System& s, const RVec& u, const RVec& u1, const RVec& d,
                   std::int32_t& sme_count) {
  const std::int64_t n = s.n;
  if (st.ITER == 0) sme_count = 0;
  // The pseudo-residual is formed afresh from u in each iteration, so unlike JCG no earlier delta
  // has to be kept.
  DCOPY(n, s.rhs, d);
  for (std::int32_t i = 1; i <= s.n; ++i)
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) {
      const std::int32_t j = s.ja(k);
      d(i) = d(i) - s.a(k) * u(j);
      if (s.isym == 0) d(j) = d(j) - s.a(k) * u(i);
    }
  for (std::int64_t i = 1; i <= n; ++i) d(i) = d(i) - u(i);
  // Saved before it is overwritten, for the ratio of successive residual norms below.
  const double old = st.RES_NORM2;
  st.RES_NORM2 = DDOT(n, d, d);
  update_u_norm2(st, n, u);
  stopping_test(st, st.CME, st.RES_NORM2);
  if (st.CONVERGED || st.STOP_TEST_NAN) {
    ITERATION_OUTPUT(st, n, s.a, u, d, 2);
    return;
  }
  bool step_parameters = true;
  if (st.ADAPT) {
    const int p = st.ITER - st.ITER_AT_CHANGE;
    const bool holds = st.ITER == 0 || si_change_test(st, p);
    if (holds) {
      // This call can clear ADAPT. The shortcut below is then skipped and the ordinary step at the
      // end still produces u1.
      SI_PARAMETER_CHANGE(st, jacobi_quadratic_form(s, d), 1);
      if (st.ADAPT) {
        // u1 = u + GAMMA d is the Chebyshev step for p = 0, with coefficients GAMMA, 1 and 0.
        DCOPY(n, u, u1);
        DAXPY(n, st.GAMMA, d, u1);
        step_parameters = false;
      }
    } else if (!st.CASEII) {
      // Test for a new smallest eigenvalue estimate.
      const double q = std::sqrt(st.RES_NORM2 / old);
      // A q above 1 means that the residual norm grew since the last iteration. Three such hits
      // are needed, but not in a row: the count returns to 0 only at iteration 0 and after a new
      // SME.
      if (st.QA > 1.0 && q > 1.0 && st.ITER > st.ITER_AT_CHANGE + 2) {
        ++sme_count;
        if (sme_count >= 3) {
          const int pc = st.ITER - st.ITER_AT_CHANGE;
          const double r = st.CHEB_R;
          double s1 = 0.0, s2 = 0.0;
          if (st.SME < st.CME) {
            const double rp = std::pow(r, pc);
            // The factor (1 + rp) / (2 sqrt(rp)) is at least 1 for positive rp, and QA exceeds 1,
            // so the square root in the next line has a positive argument.
            const double q1 = st.QA * (1.0 + rp) / (2.0 * std::sqrt(rp));
            const double z = std::pow(q1 + std::sqrt(q1 * q1 - 1.0), inverse_step_count(pc));
            const double w1 = (z * z + 1.0) / (2.0 * z);
            // As w1 is at least 1, s1 cannot lie above SME: CME = 0.8, SME = -0.8 and w1 = 1.5
            // give s1 = -1.2.
            s1 = (st.CME + st.SME - w1 * (st.CME - st.SME)) / 2.0;
            const double q2 = q * (1.0 + rp) / ((1.0 + std::pow(r, pc - 1)) * std::sqrt(r));
            const double w2 = (q2 * q2 + 1.0) / (2.0 * q2);
            s2 = (st.CME + st.SME - w2 * (st.CME - st.SME)) / 2.0;
          }
          // SME can only move down and ends at -1 or below; s1 = -1.2 contributes 1.25 * -1.2 =
          // -1.5. If the bounds were not in order, s1 and s2 are 0 and only SME and -1 count.
          st.SME = std::min(std::min(1.25 * s1, 1.25 * s2), std::min(st.SME, -1.0));
          chebyshev_from_bounds(st);
          const double root = std::sqrt(1.0 - st.CHEB_SIGMA * st.CHEB_SIGMA);
          // CHEB_SIGMA = 0.8 gives root = 0.6 and CHEB_R = 0.4 / 1.6 = 0.25.
          st.CHEB_R = (1.0 - root) / (1.0 + root);
          // The recursion restarts here with this iteration as step 0, hence RHO = 1, so the next
          // iteration continues with p = 1.
          st.ITER_AT_CHANGE = st.ITER;
          st.RES_NORM2_AT_CHANGE = st.RES_NORM2;
          st.RHO = 1.0;
          report_new_sme(st, s1, s2);
          sme_count = 0;
          DCOPY(n, u, u1);
          DAXPY(n, st.GAMMA, d, u1);
          step_parameters = false;
        }
      }
    }
  }
  if (step_parameters) {
    const int p = st.ITER - st.ITER_AT_CHANGE;
    // The bounds stay fixed between changes, so sigma and GAMMA are computed only at step 0.
    if (p == 0) {
      if (st.CASEII) st.SME = -st.CME;
      chebyshev_from_bounds(st);
    }
    const ChebyshevStep c = chebyshev_step(st, p);
    three_term(n, c.c1, d, c.c2, u, c.c3, u1);
  }
  ITERATION_OUTPUT(st, n, s.a, u, d, 2);
}

}  // namespace

void Itsolv::JSI(std::int32_t& N, IntArray& IA, IntArray& JA, RealArray& A, RealArray& RHS,
                 RealArray& U, IntArray& IWKSP, std::int32_t& NW, RealArray& WKSP, IntArray& IPARM,
                 RealArray& RPARM, std::int32_t& IER) {
  if (!parameter_arrays_usable(IPARM, RPARM, 2, IER)) return;
  Frame f(state_, kJsiInfo, N, IA, JA, A, RHS, U, IWKSP, NW, WKSP, IPARM, RPARM, IER);
  if (!f.begin()) return;
  RunState& st = f.st;
  const std::int64_t n = N;
  // Only the second iterate and delta need workspace, N words each.
  if (f.prepare(2 * n)) {
    if (st.LEVEL >= 3) print_acceleration_heading(f.out());
    f.start_iteration_timer();
    const System& s = f.sys;
    const RVec u = s.u, u1 = f.wksp.part(1, n), d = f.wksp.part(n + 1, n);
    std::int32_t sme_count = 0;
    for (std::int32_t it = 0; it <= st.ITMAX; ++it) {
      st.ITER = it;
      if (it % 2 == 0)
        JSI_ITERATION(st, s, u, u1, d, sme_count);
      else
        JSI_ITERATION(st, s, u1, u, d, sme_count);
      if (f.loop_ends()) break;
    }
    f.end_of_loop();
    // An odd last iteration tested the vector in u1, which must be in U before the system is
    // restored.
    if (st.ITER % 2 == 1) DCOPY(n, u1, u);
    if (f.restore()) f.results(0);
  }
  f.finish();
}

}  // namespace zav::itsolv
