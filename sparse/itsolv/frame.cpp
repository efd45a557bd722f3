/*
 * Carries a linear system through the steps around a method's iteration, working in place on the
 * caller's arrays. A step that fails stores its return code in the member code and returns false,
 * and finish() later hands that code to the caller. The steps depend on their order: the workspace
 * length left in IPARM(8) by the check sizes the zeroing before scaling and is reduced in the
 * results, and the flag permuted tells the restoring steps whether the ordering must be undone.
 */
#include "sparse/itsolv/frame.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/run/cpu_time.h"
#include "sparse/itsolv/reports.h"

namespace zav::itsolv {

namespace {

std::int64_t cpu_milliseconds() {
  return static_cast<std::int64_t>(CPU_SECONDS() * 1000.0 + 0.5);
}

// A clock difference below zero counts as no time; 1500 ms gives 1.5.
double seconds_since(std::int64_t start_ms) {
  const std::int64_t d = cpu_milliseconds() - start_ms;
  return static_cast<double>(d < 0 ? 0 : d) * 0.001;
}

// Only the upper end is limited: a need of 3000000000 words is stored as 2147483647.
std::int32_t clamp_int32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// The spectrum of the iterated matrix I - G as the adaptive estimates of
// the semi-iterative and SOR methods bound it: [1 - CME, 1 - SME] for the
// Jacobi matrix (JSI, SOR), [1 - SPECR, 1] for the symmetric SOR matrix
// (SSORSI), [1 - CME^2, 1] for the reduced system (RSSI).
void semi_iterative_eigenvalues(RunState& st, int m) {
  st.EIG_KNOWN = true;
  // With CME = 0.9 the reduced system gets the lower bound 1 - 0.81 = 0.19, where the default case
  // gets 0.1.
  switch (m) {
    case 5:
      st.EIG_LOW = 1.0 - st.SPECR;
      st.EIG_HIGH = 1.0;
      break;
    case 7:
      st.EIG_LOW = 1.0 - st.CME * st.CME;
      st.EIG_HIGH = 1.0;
      break;
    default:
      st.EIG_LOW = 1.0 - st.CME;
      st.EIG_HIGH = 1.0 - st.SME;
      break;
  }
}

}  // namespace

// NW is kept apart from the length of WKSP because check_workspace() takes the smaller of the two.
// IER is only bound here, not yet written.
Frame::Frame(RunState& state, const MethodInfo& method, std::int32_t n, IntArray& IA, IntArray& JA,
             RealArray& A, RealArray& RHS, RealArray& U, IntArray& IWKSP, std::int32_t nw,
             RealArray& WKSP, IntArray& IPARM, RealArray& RPARM, std::int32_t& IER)
    : st(state),
      info(method),
      iwksp(IWKSP),
      wksp(WKSP),
      iparm(IPARM),
      rparm(RPARM),
      nw_given(nw),
      ier_out(IER) {
  sys.n = n;
  sys.ia = IVec(IA);
  sys.ja = IVec(JA);
  sys.a = RVec(A);
  sys.rhs = RVec(RHS);
  sys.u = RVec(U);
}

bool Frame::begin() {
  // Print level and unit are needed by the banner, before the echo routines below have run.
  st.LEVEL = iparm(2);
  st.NOUT = iparm(4);
  const Listing o = out();
  if (st.LEVEL >= 1) {
    o.line("0");
    o.blank(2);
    o.line(std::string(" BEGINNING OF ITSOLV SOLUTION MODULE  ") + info.name);
  }
  // The code goes straight to ier_out because JCG and JSI return after this without calling
  // finish().
  if (iparm(1) <= 0) {
    // Nothing is solved: the caller must not take U for a solution.
    ier_out = 10 * info.m + 3;
    return false;
  }
  code = 0;
  if (iparm(11) == 0) call_start_ms = cpu_milliseconds();
  if (st.LEVEL >= 3)
    ECHO_SYSTEM(st, sys, iparm, rparm, 1);
  else
    ECHO_PARAMETERS(st, iparm, rparm, info.m);
  st.NOUT = iparm(4);
  sys.isym = st.ISYM;
  const double floor = 500.0 * st.DRELPR;
  if (st.ZETA < floor) {
    if (st.LEVEL >= info.zeta_warning_level) {
      o.warning_head(info.name);
      o.fmt("(1X,A,E10.3,A)", "    RPARM(1) =", st.ZETA, " (ZETA)");
      o.line("     A VALUE THIS SMALL MAY HINDER CONVERGENCE ");
      o.fmt("(1X,A,E10.3)", "    SINCE MACHINE PRECISION DRELPR =", st.DRELPR);
      o.fmt("(1X,A,E10.3)", "    ZETA RESET TO ", floor);
    }
    st.ZETA = floor;
  }
  // The state outlives a call, so a flag left by an earlier solve must be cleared; results()
  // computes the eigenvalue bounds only while EIG_KNOWN is false.
  st.EIG_KNOWN = false;
  st.RESIDUAL_FORMED = false;
  // Starting from the caller's values lets results() write them back unchanged when timing or the
  // accuracy estimate is switched off.
  time1 = rparm(9);
  time2 = rparm(10);
  digit1 = rparm(11);
  digit2 = rparm(12);
  return true;
}

bool Frame::check_dimension() {
  const std::int32_t n = sys.n;
  bool ok = n > 0;
  bool arrays_ok = true;
  if (ok) {
    // The row starts and column numbers must stay inside the arrays.
    arrays_ok = sys.ia.n >= static_cast<std::int64_t>(n) + 1 && sys.rhs.n >= n && sys.u.n >= n &&
                sys.ia(1) >= 1;
    // The lengths were tested first, so IA(N+1) can be read. Starts that never decrease from IA(1)
    // >= 1 keep every row between 1 and last; IA = 1, 3, 4 gives last = 3, so JA and A need three
    // elements each.
    for (std::int32_t i = 1; arrays_ok && i <= n; ++i) arrays_ok = sys.ia(i + 1) >= sys.ia(i);
    if (arrays_ok) {
      const std::int64_t last = static_cast<std::int64_t>(sys.ia(n + 1)) - 1;
      arrays_ok = last <= sys.ja.n && last <= sys.a.n;
      for (std::int64_t k = sys.ia(1); arrays_ok && k <= last; ++k)
        arrays_ok = sys.ja(k) >= 1 && sys.ja(k) <= n;
    }
  }
  if (ok && arrays_ok) return true;
  code = 10 * info.m + 1;
  if (st.LEVEL >= 0) {
    const Listing o = out();
    o.fatal_head(info.name);
    o.fmt("(1X,A,I8)", "    INVALID MATRIX DIMENSION, N =", n);
    if (ok) o.line("     ROW STARTS, COLUMN NUMBERS OR ARRAY LENGTHS INVALID");
  }
  return false;
}

bool Frame::check_workspace(std::int64_t required, std::int64_t int_required) {
  // Stored on success too, since prepare() and results() read it later.
  iparm(8) = clamp_int32(required);
  // An NW larger than the real array does not count: NW = 500 with 400 elements gives 400.
  const std::int64_t have = std::min<std::int64_t>(nw_given, wksp.n);
  if (have >= required && iwksp.n >= int_required) return true;
  code = 10 * info.m + 2;
  if (st.LEVEL >= 0 && !st.QUIET_WORKSPACE) {
    const Listing o = out();
    o.fatal_head(info.name);
    if (have < required) {
      o.fmt("(1X,A,I10)", "    NOT ENOUGH WORKSPACE AT ", have);
      o.fmt("(1X,A,I10,A)", "    SET IPARM(8) =", iparm(8), " (NW)");
    } else {
      o.fmt("(1X,A,I10)", "    NOT ENOUGH INTEGER WORKSPACE AT ", iwksp.n);
      o.fmt("(1X,A,I10)", "    INTEGER WORKSPACE NEEDED =", int_required);
    }
  }
  return false;
}

bool Frame::remove_rows() {
  if (iparm(10) == 0) return true;
  const std::int32_t n = sys.n;
  // Both work areas start at zero for SBELM; prepare() has already made sure of N integers when
  // IPARM(10) is not 0.
  fill_vector<std::int32_t>(n, iwksp, 0);
  fill_vector(n, wksp, 0.0);
  std::int32_t c = 0;
  SBELM(sys, iwksp.part(1, n), wksp.part(1, n), rparm(8), st.LEVEL, st.NOUT, c);
  if (c == 0) return true;
  // Codes of the preparation routines are passed on as they are, not built from the method number.
  code = c;
  if (st.LEVEL >= 0) {
    const Listing o = out();
    o.fatal_head(info.name);
    o.line("     ERROR DETECTED IN SUBROUTINE  SBELM ");
    o.line("     WHICH REMOVES ROWS AND COLUMNS OF SYSTEM ");
    o.line("     WHEN DIAGONAL ENTRY TOO LARGE  ");
    o.fmt("(1X,A,I5,5X,A,E10.3,A)", "    IER = ", c, " RPARM(8) = ", rparm(8), " (TOL)");
  }
  return false;
}

bool Frame::order_red_black() {
  const std::int32_t n = sys.n;
  // Clears P, IP and the work area of PERMAT, N integers each.
  fill_vector<std::int32_t>(3 * static_cast<std::int64_t>(n), iwksp, 0);
  std::int32_t c = 0;
  PRBNDX(sys, nb, P(), IP(), st.LEVEL, st.NOUT, c);
  if (c == 0) return true;
  code = c;
  if (st.LEVEL >= 0) {
    const Listing o = out();
    o.fatal_head(info.name);
    o.line("     ERROR DETECTED IN SUBROUTINE  PRBNDX");
    o.line("     WHICH COMPUTES THE RED-BLACK INDEXING");
    o.fmt("(1X,A,I5,A,I5,A)", "    IER = ", c, " IPARM(9) = ", nb, " (NB)");
  }
  return false;
}

bool Frame::permute() {
  std::int32_t c = 0;
  PERMAT(sys, P(), permat_work(), st.LEVEL, st.NOUT, c);
  if (c != 0) {
    code = c;
    if (st.LEVEL >= 0) {
      const Listing o = out();
      o.fatal_head(info.name);
      o.line("     ERROR DETECTED IN SUBROUTINE  PERMAT");
      o.line("     WHICH DOES THE RED-BLACK PERMUTATION");
      o.fmt("(1X,A,I5)", "    IER = ", c);
    }
    return false;
  }
  // The right-hand side and the iterate must follow the matrix into the new order. The flag is set
  // only when all three agree, because scale() and restore() act on it.
  permute_vector(sys.n, sys.rhs, P());
  permute_vector(sys.n, sys.u, P());
  permuted = true;
  return true;
}

bool Frame::scale(std::int64_t zero_count) {
  fill_vector(zero_count, wksp, 0.0);
  std::int32_t c = 0;
  SCAL(sys, wksp.part(1, sys.n), st.LEVEL, st.NOUT, c);
  if (c == 0) return true;
  code = c;
  if (st.LEVEL >= 0) {
    const Listing o = out();
    o.fatal_head(info.name);
    o.line("     ERROR DETECTED IN SUBROUTINE  SCAL  ");
    o.line("     WHICH SCALES THE SYSTEM   ");
    o.fmt("(1X,A,I5)", "    IER = ", c);
  }
  if (permuted) {
    // SCAL changed nothing; hand the system back in the caller's order.
    std::int32_t back = 0;
    // Permuting by IP reverses P. Level -1 keeps this second call from printing, and if it fails
    // the vectors stay in the permuted order that the flag still reports.
    PERMAT(sys, IP(), permat_work(), -1, st.NOUT, back);
    if (back == 0) {
      permute_vector(sys.n, sys.rhs, IP());
      permute_vector(sys.n, sys.u, IP());
      permuted = false;
    }
  }
  return false;
}

// All checks come before the first change to the system or workspace, so a workspace failure
// leaves the system intact for a repeated call. The red-black demand is set last and replaces the
// smaller one: N = 1000 needs 1000 integers for row removal alone, but 3000 with an ordering.
bool Frame::prepare(std::int64_t required) {
  if (!check_dimension()) return false;
  const std::int64_t n = sys.n;
  std::int64_t int_required = 0;
  if (iparm(10) != 0) int_required = n;
  if (iparm(9) >= 0) int_required = 3 * n;
  if (!check_workspace(required, int_required)) return false;
  if (!remove_rows()) return false;
  nb = iparm(9);
  if (nb >= 0) {
    if (!order_red_black()) return false;
    if (st.LEVEL >= 2) {
      out().blank();
      out().fmt("(10X,A,I5,A)", "ORDER OF BLACK SUBSYSTEM = ", nb, " (NB)");
    }
    if (!permute()) return false;
  }
  // IPARM(8) now holds the required length, so the whole work area of the method is zeroed.
  return scale(iparm(8));
}

void Frame::start_iteration_timer() {
  if (iparm(11) == 0) iter_start_ms = cpu_milliseconds();
}

void Frame::end_of_loop() {
  // Taken before any printing, so that the messages do not count as iteration time.
  if (iparm(11) == 0) time1 = seconds_since(iter_start_ms);
  const Listing o = out();
  if (st.CONVERGED) {
    if (st.LEVEL >= 1) {
      o.blank();
      o.fmt("(1X,A,I5,A)", std::string(info.name) + "  HAS CONVERGED IN ", st.ITER, " ITERATIONS");
    }
    return;
  }
  if (st.NEGATIVE_CURVATURE) {
    // Tested ahead of the general failure, which would otherwise report 10m+3 instead of 10m+5: 13
    // instead of 15 for JCG.
    code = negative_curvature_code(info.m);
    if (st.LEVEL >= 0) {
      o.fatal_head(info.name);
      o.fmt("(1X,A,I5)", "    NEGATIVE CURVATURE IN ITERATION", st.ITER);
      o.line("     THE MATRIX IS NOT POSITIVE DEFINITE");
    }
    // After a failure RPARM(1) returns the stopping value reached, in place of the tolerance; a
    // caller that repeats the call must set it again.
    if (iparm(3) == 0) rparm(1) = st.STOP_TEST;
    return;
  }
  code = 10 * info.m + 3;
  if (st.LEVEL >= 0) {
    o.warning_head(info.name);
    // ITER is ITMAX after an exhausted loop, earlier when a stopping value
    // that is not a number ended the iteration.
    o.fmt("(1X,A,I5,A)", "    FAILURE TO CONVERGE IN", st.ITER, " ITERATIONS");
  }
  if (iparm(3) == 0) rparm(1) = st.STOP_TEST;
}

bool Frame::restore() {
  // Reverses the order of the preparation: scaling was applied last and is undone first.
  // WKSP(1..N) no longer holds what SCAL left there, since JCG and JSI keep an iterate in it.
  UNSCALE_SYSTEM(sys, wksp.part(1, sys.n));
  if (!permuted) return true;
  std::int32_t c = 0;
  PERMAT(sys, IP(), permat_work(), st.LEVEL, st.NOUT, c);
  if (c != 0) {
    if (st.LEVEL >= 0) {
      const Listing o = out();
      o.fatal_head(info.name);
      o.line("     ERROR DETECTED IN SUBROUTINE  PERMAT");
      o.line("     WHICH UNDOES THE RED-BLACK PERMUTATION   ");
      o.fmt("(1X,A,I5)", "    IER = ", c);
    }
    // An iteration failure found earlier keeps its code.
    if (code == 0) code = c;
    return false;
  }
  permute_vector(sys.n, sys.rhs, IP());
  permute_vector(sys.n, sys.u, IP());
  permuted = false;
  return true;
}

bool Frame::results(std::int64_t unused) {
  if (!st.EIG_KNOWN) semi_iterative_eigenvalues(st, info.m);
  // A negative IPARM(12) skips the estimate, and DIGIT1 and DIGIT2 keep their entry values.
  const std::int32_t idgts = iparm(12);
  if (idgts >= 0)
    ERROR_ESTIMATE(st, sys, wksp.part(1, sys.n), digit1, digit2, iparm(2) <= 0 ? 0 : idgts);
  // For JCG with N = 100, ITMAX = 50 and ISYM = 0 the need was 400 + 100 = 500; stopping at
  // iteration 20 leaves 2 * 30 = 60 unused, so 440 is returned.
  iparm(8) = clamp_int32(iparm(8) - unused);
  if (iparm(11) == 0) time2 = seconds_since(call_start_ms);
  if (iparm(3) != 0) return false;
  // Replaces the iteration limit by the iterations used, so the limit must be set again before
  // another call.
  iparm(1) = st.ITER;
  iparm(9) = nb;
  rparm(2) = st.CME;
  rparm(3) = st.SME;
  rparm(9) = time1;
  rparm(10) = time2;
  rparm(11) = digit1;
  rparm(12) = digit2;
  return true;
}

// Called after failures as well, since this is where IER receives code, 0 for a solution.
void Frame::finish() {
  ier_out = code;
  if (st.LEVEL >= 3) ECHO_SYSTEM(st, sys, iparm, rparm, 2);
}

}  // namespace zav::itsolv
