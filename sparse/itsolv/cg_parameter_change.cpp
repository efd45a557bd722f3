/*
 * Re-estimates the largest eigenvalue that steers the adaptive iteration, from the tridiagonal
 * matrix formed by the conjugate-gradient parameters. CG_PARAMETER_CHANGE adds one column to TRI
 * per call and relies on earlier calls for the columns before it. It then finds the eigenvalue
 * with zbrent or, on the negated matrix, with eqrt1s, and stores it in CME, SPECR_EST or SPECR. If
 * the search fails, adaptation is switched off and the old estimate stays.
 */
#include "sparse/itsolv/cg_parameter_change.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "sparse/itsolv/listing.h"

namespace zav::itsolv {

namespace {

// det(T - lambda I) of the p x p matrix in TRI, from the last row upwards.
double characteristic(const RVec& tri, std::int32_t p, double lambda) {
  // Column i of TRI holds diagonal element i at 2i-1 and, at 2i, the product of the two
  // off-diagonal elements joining rows i-1 and i. The recurrence needs p of at least 2. With
  // diagonal 0.5, 0.5 and product 0.04, lambda 0.7 gives 0.2 * 0.2 - 0.04 = 0, a root.
  auto t1 = [&](std::int32_t i) { return tri(2 * static_cast<std::int64_t>(i) - 1); };
  auto t2 = [&](std::int32_t i) { return tri(2 * static_cast<std::int64_t>(i)); };
  double d2 = t1(p) - lambda;
  double d1 = d2 * (t1(p - 1) - lambda) - t2(p);
  for (std::int32_t l = p - 1; l >= 2; --l) {
    const double d3 = d2;
    d2 = d1;
    d1 = (t1(l - 1) - lambda) * d2 - d3 * t2(l);
  }
  return d1;
}

// Brent's root finder on [a, b] for the characteristic polynomial. Returns
// 0 with the root in `root`, 501 when the evaluation limit is reached, 502
// when f(a) and f(b) have the same sign; `count` is the evaluation count.
int zbrent(const RunState& st, const RVec& tri, std::int32_t p, double a, double b, double& root,
           std::int32_t& count) {
  const double ftol = std::min(st.ZETA, 5e-5);
  // The step tolerance has at least four digits: ZETA 3e-6 gives 5.5, cut to 5 and so 1e-5, while
  // ZETA 0.01 gives 1e-4.
  const float digits = -std::log10(std::fabs(static_cast<float>(st.ZETA)));
  const int sig_digits = std::max(4, static_cast<int>(digits));
  const double t0 = std::pow(10.0, -sig_digits);
  const std::int32_t limit = std::max(st.ITMAX, 50);
  double fa = characteristic(tri, p, a);
  double fb = characteristic(tri, p, b);
  count = 2;
  // Zero counts with the negative values: fa = 0 passes with fb = 1 but returns 502 with fb = -1.
  if ((fa > 0.0 && fb > 0.0) || (fa <= 0.0 && fb <= 0.0)) return 502;
  double c = a, fc = fa;
  double d = b - a, e = d;
  // At the top of the loop b and c enclose the root and a is the previous b; the swap makes b the
  // end with the smaller function value.
  while (true) {
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const double tol = t0 * std::max(std::fabs(b), 0.1);
    const double m = (c - b) * 0.5;
    // Tested before the evaluation limit, so a root reached with the last permitted evaluation is
    // still returned.
    if (std::fabs(fb) <= ftol || std::fabs(c - b) <= tol) {
      root = b;
      return 0;
    }
    if (count >= limit) return 501;
    bool bisect = std::fabs(e) < tol || std::fabs(fa) <= std::fabs(fb);
    if (!bisect) {
      const double s = fb / fa;
      double pp, q;
      // With two distinct points the step is a secant step, with three it is inverse quadratic
      // interpolation.
      if (a == c) {
        pp = (c - b) * s;
        q = 1.0 - s;
      } else {
        const double qa = fa / fc, r = fb / fc;
        pp = s * ((c - b) * qa * (qa - r) - (b - a) * (r - 1.0));
        q = (qa - 1.0) * (r - 1.0) * (s - 1.0);
      }
      if (pp > 0.0) q = -q;
      pp = std::fabs(pp);
      const double e_old = e;
      e = d;
      // Interpolation is accepted if it goes less than three quarters of the way to c and less
      // than half the step before last; otherwise the interval is halved.
      if (pp + pp >= 3.0 * m * q || pp + pp >= std::fabs(e_old * q))
        bisect = true;
      else
        d = pp / q;
    }
    if (bisect) {
      d = m;
      e = m;
    }
    a = b;
    fa = fb;
    double step = d;
    // A minimum step towards c keeps b moving and lets it cross a root that is very close, so that
    // the bracket shrinks.
    if (std::fabs(step) <= 0.5 * tol) step = std::copysign(0.5 * tol, m);
    b = b + step;
    fb = characteristic(tri, p, b);
    ++count;
    // c stays while it lies across the root from the new b; otherwise the previous b, now in a,
    // takes its place.
    const bool keep_c = (fb < 0.0 && 0.0 < fc) || (fb >= 0.0 && 0.0 >= fc);
    if (!keep_c) {
      c = a;
      fc = fa;
      d = b - c;
      e = d;
    }
  }
}

// Smallest eigenvalue of the symmetric tridiagonal matrix with diagonal
// dv(1..p) and squared off-diagonals e2(1..p) (e2(1) = 0), by the rational
// QR method with Newton shifts. Returns 0, 601 (the shifts stopped
// increasing; the least diagonal element is taken) or 602 (a negative
// pivot); `at_head` tells where a 602 was found.
int eqrt1s(const RunState& st, const RVec& dv, const RVec& e2, std::int32_t p, double& lowest,
           bool& at_head) {
  const double eps = st.DRELPR;
  // Drop negligible couplings; shift by the Gerschgorin lower bound.
  double total = dv(1);
  // Diagonal -0.5, -0.5 with e2(2) = 0.04 gives the bound -0.5 - 0.2 = -0.7. Subtracting it leaves
  // no eigenvalue below 0, apart from rounding.
  for (std::int32_t i = 1; i <= p; ++i) {
    const double before = i > 1 ? std::sqrt(e2(i)) : 0.0;
    const double after = i < p ? std::sqrt(e2(i + 1)) : 0.0;
    if (i > 1 && before <= eps * (std::fabs(dv(i)) + std::fabs(dv(i - 1)))) e2(i) = 0.0;
    total = std::min(total, dv(i) - before - after);
  }
  for (std::int32_t i = 1; i <= p; ++i) dv(i) = dv(i) - total;
  double qtol = 0.0, s = 0.0;
  int result = 0;
  while (true) {
    // total gathers the shifts and approaches the lowest eigenvalue from below; s is 0 in the
    // first round.
    total += s;
    double delta = dv(p) - s;
    qtol = std::max(qtol, std::fabs(eps * total));
    // A pivot within qtol of 0 means total has arrived at the eigenvalue; one below -qtol means
    // the shifted matrix is not positive definite.
    if (delta <= qtol) {
      if (delta < -qtol) {
        at_head = true;
        return 602;
      }
      break;
    }
    for (std::int32_t j = 2; j <= p; ++j) {
      const double lim = eps * (dv(j) + dv(j - 1));
      if (e2(j) <= lim * lim) e2(j) = 0.0;
    }
    double f = e2(p) / delta;
    double qp = delta + f;
    double pr = 1.0;
    bool converged = false;
    // One QR sweep, from the last row to the first. pr is built up alongside so that qp / pr is
    // the next Newton shift.
    for (std::int32_t i = p - 1; i >= 1; --i) {
      const double q = dv(i) - s - f;
      const double r = q / qp;
      pr = pr * r + 1.0;
      const double ep = f * r;
      dv(i + 1) = qp + ep;
      delta = q - ep;
      if (delta <= qtol) {
        if (delta < -qtol) {
          at_head = false;
          return 602;
        }
        converged = true;
        break;
      }
      f = e2(i) / q;
      qp = delta + f;
      e2(i + 1) = qp * ep;
    }
    if (converged) break;
    dv(1) = qp;
    s = qp / pr;
    // Another round needs a shift that really raises total; one that is zero, negative, NaN or
    // lost in rounding ends with 601.
    if (total + s > total) continue;
    result = 601;
    break;
  }
  lowest = total;
  return result;
}

void report_failure(const RunState& st, int ier, bool at_head, std::int32_t count, double start) {
  const Listing out(st.NOUT);
  auto warning = [&] { out.line("0*** W A R N I N G ************"); };
  switch (ier) {
    case 502:
      if (st.LEVEL >= 1) {
        warning();
        out.line("0    IN ITSOLV ROUTINE ZBRENT  ");
        out.line("     F(A) AND F(B) HAVE SAME SIGN   ");
      }
      break;
    case 501:
      if (st.LEVEL >= 0) {
        warning();
        out.line("0    IN ITSOLV ROUTINE ZBRENT  ");
        out.line("     ALGORITHM FAILED TO CONVERGE   ");
        out.fmt("(1X,A,I6,A)", "    IN", count, " ITERATIONS ");
      }
      break;
    case 601:
      if (st.LEVEL >= 1) {
        warning();
        out.line("0    IN ITSOLV ROUTINE EQRT1S  ");
        out.fmt("(1X,A,I10)", "    SUCCESSIVE ITERATES TO THE", 1);
        out.line("     EIGENVALUE WERE NOT MONOTONE INCREASING ");
      }
      break;
    default:
      if (st.LEVEL >= (at_head ? 1 : 0)) {
        warning();
        out.line("     IN ITSOLV ROUTINE EQRT1S  ");
        out.line("     PARAMETER ISW = 1 BUT MATRIX   ");
        out.line("     NOT POSITIVE DEFINITE");
      }
      break;
  }
  // Below level 2 the report ends with the short warning. The longer text prints start as the
  // final estimate, since a failure leaves that value in force.
  if (st.LEVEL < 2) return;
  out.blank();
  out.fmt("(10X,A)", "DIFFICULTY IN COMPUTATION OF MAXIMUM EIGENVALUE");
  out.fmt("(15X,A)", "OF ITERATION MATRIX");
  out.fmt("(10X,A,I5)",
          ier == 501 || ier == 502 ? "SUBROUTINE ZBRENT RETURNED IER ="
                                   : "SUBROUTINE EQRT1S RETURNED IER =",
          ier);
  out.blank();
  out.fmt("(10X,A)", "ESTIMATE OF MAXIMUM EIGENVALUE OF JACOBI   ");
  out.fmt("(15X,A)", "MATRIX (CME) NOT ACCURATE");
  out.fmt("(10X,A,I5)", "ADAPTIVE PROCEDURE TURNED OFF AT ITERATION ", st.ITER);
  out.fmt("(10X,A,E15.7)", "FINAL ESTIMATE OF MAXIMUM EIGENVALUE =", start);
  out.blank();
}

}  // namespace

void keep_eigenvalue_estimates(RunState& st, const CgHistory& h) {
  st.EIG_KNOWN = h.lanczos.extremes(st.EIG_LOW, st.EIG_HIGH);
}

void CG_PARAMETER_CHANGE(RunState& st, const RVec& tri, const CgHistory& h, int basic_method) {
  double start;
  std::int32_t p;
  // Here the matrix belongs to the square of CME, so the start is squared and the root is taken
  // again when the result is stored.
  if (basic_method == 2) {
    start = st.CME * st.CME;
    p = st.ITER;
  } else if (basic_method == 3) {
    // Columns are counted from the last parameter change: iteration 12 after a change at 9 works
    // with p = 3.
    start = st.ADAPT ? st.SPECR_EST : st.SPECR;
    p = st.ITER - st.ITER_AT_CHANGE;
  } else {
    start = st.CME;
    p = st.ITER;
  }
  double e = 0.0;
  if (p == 1) {
    // A 1 x 1 matrix is its own eigenvalue: GAMMA 2 gives 0.5.
    tri(1) = 1.0 - 1.0 / st.GAMMA;
    tri(2) = 0.0;
    e = tri(1);
  } else if (p >= 2) {
    // With ZETA below 1 this holds just for a start of 0; adaptation then ends with the estimate
    // unchanged.
    if (p >= 3 && std::fabs(start) <= st.ZETA * start) {
      st.ADAPT = false;
      st.PARTAD = false;
      return;
    }
    const std::int64_t col = p;
    tri(2 * col - 1) = 1.0 - 1.0 / st.GAMMA;
    // Needs GAMMA and RHO of the preceding iteration, so the history must not yet have been moved
    // on to the current values.
    tri(2 * col) = (st.RHO - 1.0) / (h.GAMMA_PREV * h.RHO_PREV * st.GAMMA * st.RHO);
    int ier = 0;
    bool at_head = false;
    std::int32_t count = 0;
    if (st.ISYM == 0) {
      ier = zbrent(st, tri, p, start, 1.0, e, count);
    } else {
      // Work space behind the p columns in use, because eqrt1s overwrites its input: for p = 4, dv
      // takes elements 9 to 12 and e2 15 to 18.
      const RVec dv = tri.part(2 * col + 1, col);
      const RVec e2 = tri.part(2 * (col + col / 2 + 2) - 1, col);
      // Negating the diagonal turns the largest eigenvalue into the smallest, which eqrt1s finds;
      // the squared couplings do not change, and the sign is turned back afterwards.
      for (std::int32_t i = 1; i <= p; ++i) dv(i) = -tri(2 * static_cast<std::int64_t>(i) - 1);
      e2(1) = 0.0;
      for (std::int32_t i = 2; i <= p; ++i)
        e2(i) = std::fabs(tri(2 * static_cast<std::int64_t>(i)));
      double lowest = 0.0;
      ier = eqrt1s(st, dv, e2, p, lowest, at_head);
      e = -lowest;
    }
    if (ier != 0) {
      st.ADAPT = false;
      st.PARTAD = false;
      report_failure(st, ier, at_head, count, start);
      return;
    }
  }
  if (basic_method == 1) {
    st.CME = e;
  } else if (basic_method == 2) {
    st.CME = std::sqrt(std::fabs(e));
  } else if (basic_method == 3) {
    if (st.ADAPT)
      st.SPECR_EST = e;
    else
      st.SPECR = e;
  }
}

}  // namespace zav::itsolv
