// Successive over-relaxation with an adaptive relaxation factor.
#include <algorithm>
#include <cmath>

#include "sparse/itsolv/frame.h"
#include "sparse/itsolv/iteration_kernels.h"
#include "sparse/itsolv/reports.h"

namespace zav::itsolv {

namespace {

// Upper limit of OMEGA after the k-th change (1.992 from the ninth on).
double omega_ceiling(std::int32_t k) {
  static constexpr double kCeiling[] = {1.5, 1.8, 1.85, 1.9, 1.94, 1.96, 1.975, 1.985};
  return k >= 1 && k <= 8 ? kCeiling[k - 1] : 1.992;
}

// The local state of one SOR call.
struct SorState {
  // A new factor is computed at the end of one iteration and waits in omega_new until the next one
  // starts, so a sweep runs with a single OMEGA throughout.
  bool omega_pending = false;
  double omega_new = 0.0;
  // The counts and delays restart with each new OMEGA, except omega_changes, which selects the
  // ceiling. low_ratio_count counts the sweeps whose ratio gave no sign that OMEGA is too small.
  std::int32_t omega_changes = 0, iter_since_omega = 0, test_delay = 0, change_delay = 0,
               low_ratio_count = 0;
  double specr_prev = 0.0;
  bool u_norm_frozen = false;
  // Norms of the change of u in the latest sweep and in the one before; their quotient is the
  // observed convergence ratio.
  double d = 0.0, d_prev = 0.0;
};

void take_new_omega(RunState& st, SorState& l) {
  l.omega_pending = false;
  ++l.omega_changes;
  l.iter_since_omega = 0;
  l.low_ratio_count = 0;
  // The count is raised first, so a first proposal of 1.9 is cut to 1.5.
  st.OMEGA = std::min(l.omega_new, omega_ceiling(l.omega_changes));
  // Rounding to single precision before truncation absorbs the error of the subtractions: OMEGA =
  // 1.9 gives 9, although the double quotient falls just below it.
  const float quotient = static_cast<float>((st.OMEGA - 1.0) / (2.0 - st.OMEGA));
  l.test_delay = std::max(3, static_cast<std::int32_t>(quotient));
  l.change_delay = 940;
  // Finds the first k from 6 on where k (OMEGA - 1)**(k-1) is at most 0.5: 6 for OMEGA = 1.5, 17
  // for 1.8. If there is none, 940 stands.
  for (std::int32_t k = 6; k <= 940; ++k)
    if (k * std::pow(st.OMEGA - 1.0, k - 1) <= 0.5) {
      l.change_delay = k;
      break;
    }
}

// Forward sweep with OMEGA; returns the 2-norm of the change of u.
double forward_sweep(const RunState& st, const System& s, const RVec& w) {
  DCOPY(s.n, s.rhs, w);
  double sum = 0.0;
  for (std::int32_t i = 1; i <= s.n; ++i) {
    double t = w(i);
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) t -= s.a(k) * s.u(s.ja(k));
    // There is no division by the diagonal, so the rows must be scaled to a unit diagonal that is
    // not stored among their entries. With OMEGA = 1.5, t = 2 and u = 1 the new value is 2.5.
    const double unew = st.OMEGA * t - (st.OMEGA - 1.0) * s.u(i);
    const double change = unew - s.u(i);
    sum += change * change;
    s.u(i) = unew;
    // Symmetric storage holds an entry once. Its mirror image is applied here by taking the new
    // u(i) out of the right-hand sides of later rows, which is why W is a changing copy of RHS.
    if (s.isym == 0)
      for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) w(s.ja(k)) -= s.a(k) * unew;
  }
  return std::sqrt(sum);
}

}  // namespace

void Itsolv::SOR(std::int32_t& N, IntArray& IA, IntArray& JA, RealArray& A, RealArray& RHS,
                 RealArray& U, IntArray& IWKSP, std::int32_t& NW, RealArray& WKSP, IntArray& IPARM,
                 RealArray& RPARM, std::int32_t& IER) {
  if (!parameter_arrays_usable(IPARM, RPARM, 3, IER)) return;
  Frame f(state_, kSorInfo, N, IA, JA, A, RHS, U, IWKSP, NW, WKSP, IPARM, RPARM, IER);
  if (!f.begin()) return;
  RunState& st = f.st;
  const std::int64_t n = N;
  if (f.prepare(n)) {
    if (st.LEVEL >= 3) {
      if (st.ADAPT) {
        f.out().blank(3);
        f.out().line(" CME IS THE EST. OF THE LARGEST EIGENVALUE OF THE JACOBI MATRIX");
      }
      f.out().line(" OMEGA IS THE RELAXATION FACTOR");
    }
    f.start_iteration_timer();
    const System& s = f.sys;
    const RVec w = f.wksp.part(1, n);
    SorState l;
    st.CONVERGED = false;
    st.U_NORM2 = 1.0;
    st.STOP_TEST = 1000.0;
    l.test_delay = 2;
    // The adaptive method starts from OMEGA = 1 and treats a given factor above 1 as its first
    // change. A given 1.7 is thus installed at ITER 0 as 1.5.
    if (st.ADAPT) {
      l.omega_new = st.OMEGA;
      st.OMEGA = 1.0;
      l.change_delay = 4;
      l.omega_pending = l.omega_new > 1.0;
    }
    for (std::int32_t it = 0; it <= st.ITMAX; ++it) {
      st.ITER = it;
      if (l.omega_pending) take_new_omega(st, l);
      l.d_prev = l.d;
      l.specr_prev = st.SPECR;
      l.d = forward_sweep(st, s, w);
      bool test = true;
      double h = 0.0;
      // An unchanged u gives no usable ratio, so the stopping test runs with OMEGA - 1 as the
      // contraction factor.
      if (l.d == 0.0) {
        ++l.low_ratio_count;
        h = st.OMEGA - 1.0;
      } else {
        if (it != 0) st.SPECR = l.d / l.d_prev;
        // The ratio means little just after a change of OMEGA, and at 1 or more it shows no
        // contraction, so the error cannot be estimated from it.
        if (l.iter_since_omega < l.test_delay || st.SPECR >= 1.0) {
          test = false;
        } else if (st.SPECR > st.OMEGA - 1.0) {
          h = st.SPECR;
        } else {
          // The spectral radius of the sweep cannot lie below OMEGA - 1, so that value replaces a
          // smaller ratio.
          ++l.low_ratio_count;
          h = st.OMEGA - 1.0;
        }
      }
      if (test) {
        if (it == 0) {
          st.U_NORM2 = 1.0;
          l.u_norm_frozen = false;
        }
        // The norm is refreshed at iterations up to 5 and then at every fifth, until it moves by
        // no more than ZETA times itself.
        if (!l.u_norm_frozen && (it <= 5 || it % 5 == 0)) {
          const double previous = st.U_NORM2;
          const double v = DDOT(n, s.u, s.u);
          st.U_NORM2 = v == 0.0 ? 1.0 : v;
          if (it > 5) l.u_norm_frozen = st.ZETA * st.U_NORM2 >= std::fabs(st.U_NORM2 - previous);
        }
        if (h == 1.0)
          decide_stop(st, 1.0, std::sqrt(st.U_NORM2));
        else
          decide_stop(st, l.d, (1.0 - h) * std::sqrt(st.U_NORM2));
        if (!st.CONVERGED && !st.STOP_TEST_NAN && st.ADAPT &&
            l.iter_since_omega >= l.change_delay) {
          if (st.OMEGA <= 1.0) {
            // At OMEGA = 1 the ratio approaches the square of the Jacobi radius. SPECR = 0.64
            // gives CME = 0.8 and a new OMEGA of 2/1.6 = 1.25.
            st.CME = std::sqrt(std::fabs(st.SPECR));
            l.omega_new = 2.0 / (1.0 + std::sqrt(std::fabs(1.0 - st.SPECR)));
            l.omega_pending = true;
          } else if (l.low_ratio_count == 0 && st.SPECR > std::pow(st.OMEGA - 1.0, st.FF) &&
                     l.specr_prev < st.SPECR + 5e-5) {
            // Young's relation between the SOR and Jacobi eigenvalues, solved for the latter.
            // OMEGA = 1.25 with SPECR = 0.5 gives CME = 0.8485 and a new OMEGA of about 1.308.
            st.CME = (st.SPECR + st.OMEGA - 1.0) / (st.OMEGA * std::sqrt(std::fabs(st.SPECR)));
            l.omega_new = 2.0 / (1.0 + std::sqrt(std::fabs(1.0 - st.CME * st.CME)));
            l.omega_pending = true;
          }
        }
      }
      ITERATION_OUTPUT(st, n, s.a, s.u, w, 3);
      ++l.iter_since_omega;
      if (f.loop_ends()) break;
    }
    f.end_of_loop();
    if (f.restore() && f.results(0)) RPARM(5) = st.OMEGA;
  }
  f.finish();
}

}  // namespace zav::itsolv
