/*
 * Loads the run state from the parameter arrays and prints what a run reports: parameters, system,
 * a record per iteration and the final accuracy. Loading must come before the other reports, which
 * read levels, counters and estimates from the state; the output unit and DRELPR are not loaded
 * here and must be set already. The iterate is printed from the scaled system, while the accuracy
 * estimate expects the diagonals back in their rows.
 */
#include "sparse/itsolv/reports.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/listing/listing.h"
#include "sparse/itsolv/listing.h"

namespace zav::itsolv {

namespace {

void load_state(RunState& st, const IntArray& iparm, const RealArray& rparm) {
  st.ITMAX = iparm(1);
  st.LEVEL = iparm(2);
  st.ISYM = iparm(5);
  st.ZETA = rparm(1);
  st.CME = rparm(2);
  st.SME = rparm(3);
  st.FF = rparm(4);
  st.OMEGA = rparm(5);
  st.SPECR = rparm(6);
  st.BETAB = rparm(7);
  const std::int32_t iadapt = iparm(6);
  // 1 sets ADAPT and BETADT, 2 only PARTAD, 3 only ADAPT; other values leave all three off.
  st.ADAPT = iadapt == 1 || iadapt == 3;
  st.BETADT = iadapt == 1;
  st.PARTAD = iadapt == 2;
  st.CASEII = iparm(7) == 2;
  // SME may depend on CME, loaded above, and SPECR_EST copies SME, so this must stand between
  // them. With CASEII and CME = 0.9, SME becomes -0.9; otherwise a given 0 becomes -1 and other
  // values stay.
  if (st.CASEII)
    st.SME = -st.CME;
  else if (st.SME == 0.0)
    st.SME = -1.0;
  st.SPECR_EST = st.SME;
  // Counters, flags and norms start afresh, so nothing of an earlier run carries over into this
  // one.
  st.ITER = 0;
  st.ITER_AT_CHANGE = 0;
  st.CONVERGED = false;
  st.STOP_TEST_NAN = false;
  st.NEGATIVE_CURVATURE = false;
  st.SSOR_RES_NORM2 = 0;
  st.RES_NORM2 = 0;
  st.RES_NORM2_AT_CHANGE = 0;
  st.GAMMA = 0;
  st.QA = 0;
  st.QT = 0;
  st.RHO = 0;
  st.CHEB_R = 0;
  st.CHEB_SIGMA = 0;
  st.STOP_TEST = 0;
  st.U_NORM2 = 0;
}

// SME comes from the state, where loading may have altered it, so a given 0 can be listed as -1.
// Values such as IADAPT and TOL come straight from the arrays.
void echo_parameters(const RunState& st, const IntArray& iparm, const RealArray& rparm,
                     const char* title) {
  const Listing out(st.NOUT);
  out.blank(3);
  out.fmt("(30X,A)", title);
  const char* kIntFormat = "(35X,A,I15,4X,A)";
  const char* kRealFormat = "(35X,A,E15.8,4X,A)";
  out.fmt(kIntFormat, "IPARM(1)  =", iparm(1), "(ITMAX)");
  out.fmt(kIntFormat, "IPARM(2)  =", st.LEVEL, "(LEVEL) ");
  out.fmt(kIntFormat, "IPARM(3)  =", iparm(3), "(IRESET)");
  out.fmt(kIntFormat, "IPARM(4)  =", st.NOUT, "(NOUT)  ");
  out.fmt(kIntFormat, "IPARM(5)  =", st.ISYM, "(ISYM)  ");
  out.fmt(kIntFormat, "IPARM(6)  =", iparm(6), "(IADAPT)");
  out.fmt(kIntFormat, "IPARM(7)  =", iparm(7), "(ICASE)");
  out.fmt(kIntFormat, "IPARM(8)  =", iparm(8), "(NWKSP)");
  out.fmt(kIntFormat, "IPARM(9)  =", iparm(9), "(NB)    ");
  out.fmt(kIntFormat, "IPARM(10) =", iparm(10), "(IREMOVE)");
  out.fmt(kIntFormat, "IPARM(11) =", iparm(11), "(ITIME)");
  out.fmt(kIntFormat, "IPARM(12) =", iparm(12), "(IDGTS)");
  out.fmt(kRealFormat, "RPARM(1)  =", st.ZETA, "(ZETA)  ");
  out.fmt(kRealFormat, "RPARM(2)  =", st.CME, "(CME)   ");
  out.fmt(kRealFormat, "RPARM(3)  =", st.SME, "(SME)   ");
  out.fmt(kRealFormat, "RPARM(4)  =", st.FF, "(FF)    ");
  out.fmt(kRealFormat, "RPARM(5)  =", st.OMEGA, "(OMEGA) ");
  out.fmt(kRealFormat, "RPARM(6)  =", st.SPECR, "(SPECR) ");
  out.fmt(kRealFormat, "RPARM(7)  =", st.BETAB, "(BETAB) ");
  out.fmt(kRealFormat, "RPARM(8)  =", rparm(8), "(TOL)");
  out.fmt(kRealFormat, "RPARM(9)  =", rparm(9), "(TIME1)");
  out.fmt(kRealFormat, "RPARM(10) =", rparm(10), "(TIME2)");
  out.fmt(kRealFormat, "RPARM(11) =", rparm(11), "(DIGIT1)");
  out.fmt(kRealFormat, "RPARM(12) =", rparm(12), "(DIGIT2)");
}

// Values `per_record` to a record, each as 2X and the field, after a record
// start of 2X.
template <class T>
void print_values(const Listing& out, const Vec1<T>& v, std::int64_t count, int per_record,
                  const char* field) {
  // With count = 12 and per_record = 5 the records hold 1..5, 6..10 and 11..12; a count of 0
  // prints nothing.
  for (std::int64_t first = 1; first <= count; first += per_record) {
    const std::int64_t last = std::min<std::int64_t>(count, first + per_record - 1);
    std::string rec = "  ";
    for (std::int64_t i = first; i <= last; ++i) rec += fio::format_text(field, v(i));
    out.line(rec);
  }
}

void print_vector(const Listing& out, const char* title, const RVec& v, std::int64_t n) {
  out.blank(2);
  out.fmt("(5X,A)", title);
  std::string heading(10, ' ');
  for (std::int64_t c = 1; c <= std::min<std::int64_t>(n, 8); ++c) heading += i_field(c, 15);
  out.line(heading);
  out.line(std::string(10, ' ') + std::string(120, '-'));
  out.blank();
  for (std::int64_t first = 1; first <= n; first += 8) {
    // The label is the number of entries before this record, so v(11) stands in the record marked
    // 8+, in column 3.
    std::string rec = fio::format_text("(4X,I5,A)", static_cast<std::int64_t>(first - 1), "+  ");
    for (std::int64_t i = first; i <= std::min<std::int64_t>(n, first + 7); ++i)
      rec += fio::format_text("(E15.5)", v(i));
    out.line(rec);
  }
}

}  // namespace

// Only loads the state; nothing is printed and the last argument is ignored.
void ECHO_PARAMETERS(RunState& st, const IntArray& iparm, const RealArray& rparm, int) {
  load_state(st, iparm, rparm);
}

void ECHO_SYSTEM(RunState& st, const System& s, const IntArray& iparm, const RealArray& rparm,
                 int call) {
  // A later call must not load the state again, as that would wipe the values the run has reached.
  if (call != 1) {
    echo_parameters(st, iparm, rparm, "FINAL ITERATIVE PARAMETERS");
    return;
  }
  load_state(st, iparm, rparm);
  if (iparm(2) >= 5) {
    // The arrays are shown within their lengths: the system has not been
    // checked yet.
    const Listing out(st.NOUT);
    const std::int64_t n = std::max<std::int64_t>(0, s.n);
    const std::int64_t nia = std::min<std::int64_t>(n + 1, s.ia.n);
    // ia(n + 1) is read only when ia is long enough to hold it. With n = 5 and an ia of length 4,
    // four starts are printed and nze is 0, so no columns or values follow.
    const std::int64_t nze = nia == n + 1 && n > 0 ? s.ia(n + 1) - 1 : 0;
    out.blank(3);
    out.fmt("(30X,A)", "THE LINEAR SYSTEM IS AS FOLLOWS");
    out.blank();
    out.line("  IA ARRAY");
    print_values(out, s.ia, nia, 10, "(2X,I8)");
    out.blank();
    out.line("  JA ARRAY");
    print_values(out, s.ja, std::clamp<std::int64_t>(nze, 0, s.ja.n), 10, "(2X,I8)");
    out.blank();
    out.line("   A ARRAY");
    print_values(out, s.a, std::clamp<std::int64_t>(nze, 0, s.a.n), 5, "(2X,E20.13)");
    out.blank();
    out.line("  RHS ARRAY");
    print_values(out, s.rhs, std::min(n, s.rhs.n), 5, "(2X,E20.13)");
  }
  echo_parameters(st, iparm, rparm, "INITIAL ITERATIVE PARAMETERS");
}

void ITERATION_OUTPUT(const RunState& st, std::int64_t n, const RVec& a, const RVec& u,
                      const RVec& w, int method) {
  if (st.LEVEL < 2) return;
  const Listing out(st.NOUT);
  const bool known = method >= 1 && method <= 7;
  // Unknown methods are printed in the form of method 1, which method 6 shares through the default
  // cases.
  const int code = known ? method : 1;
  if (st.ITER <= 0) {
    out.blank(4);
    out.fmt("(15X,A)", "INTERMEDIATE OUTPUT AFTER EACH ITERATION");
    out.blank();
    switch (code) {
      case 2:
      case 7:
        out.fmt("(A,4X,A,7X,A,10X,A)", " NUMBER OF", "CONVERGENCE", "PARAMETER CHANGE TEST", "RHO");
        out.fmt("(A,3X,A,11X,A,7X,A)", " ITERATIONS", "TEST ", "LHS(QA)", "RHS(QT**FF)");
        break;
      case 3:
        out.fmt("(A,4X,A,6X,A,9X,A,7X,A)", " NUMBER OF", "CONVERGENCE", "CME ", "OMEGA",
                "SPECTRAL");
        out.fmt("(A,3X,A,38X,A)", " ITERATIONS", "TEST", "RADIUS");
        break;
      case 4:
        out.fmt("(A,4X,A,3X,A,6X,A,9X,A,10X,A)", " NUMBER OF", "CONVERGENCE", " SPECTRAL",
                "S-PRIME", "RHO", "GAMMA");
        out.fmt("(A,3X,A,10X,A)", " ITERATIONS", "TEST ", "RADIUS");
        break;
      case 5:
        out.fmt("(A,4X,A,7X,A,10X,A,12X,A)", " NUMBER OF", "CONVERGENCE", "PARAMETER CHANGE TEST",
                "RHO", "GAMMA");
        out.fmt("(A,3X,A,11X,A,7X,A)", " ITERATIONS", "TEST ", "LHS(QA)", "RHS(QT**FF)");
        break;
      default:
        out.fmt("(A,5X,A,7X,A,11X,A,12X,A)", " NUMBER OF", "CONVERGENCE", "CME ", "RHO", "GAMMA");
        out.fmt("(A,4X,A)", " ITERATIONS", "TEST ");
        break;
    }
    out.blank(2);
  }
  switch (code) {
    case 2:
    case 7:
    case 5: {
      // QA and QT**FF appear from the third step after a parameter change, method 7 counting each
      // iteration as two. After a change at iteration 4, method 2 shows them from 7 on and method
      // 7 from 6 on; until then 30 blanks keep the later columns in place.
      std::int32_t p = st.ITER - st.ITER_AT_CHANGE;
      if (code == 7) p *= 2;
      if (p < 3) {
        if (code == 5)
          out.fmt("(4X,I5,3X,E15.7,30X,2E15.7)", st.ITER, st.STOP_TEST, st.RHO, st.GAMMA);
        else
          out.fmt("(4X,I5,3X,E15.7,30X,E15.7)", st.ITER, st.STOP_TEST, st.RHO);
      } else {
        const double qtff = std::pow(st.QT, st.FF);
        if (code == 5)
          out.fmt("(4X,I5,3X,5E15.7)", st.ITER, st.STOP_TEST, st.QA, qtff, st.RHO, st.GAMMA);
        else
          out.fmt("(4X,I5,3X,4E15.7)", st.ITER, st.STOP_TEST, st.QA, qtff, st.RHO);
      }
      break;
    }
    case 3:
      out.fmt("(4X,I5,3X,4E14.7)", st.ITER, st.STOP_TEST, st.CME, st.OMEGA, st.SPECR);
      break;
    case 4:
      out.fmt("(4X,I5,3X,5E14.7)", st.ITER, st.STOP_TEST, st.SPECR, st.SPECR_EST, st.RHO, st.GAMMA);
      break;
    default:
      out.fmt("(4X,I5,3X,4E15.7)", st.ITER, st.STOP_TEST, st.CME, st.RHO, st.GAMMA);
      break;
  }
  if (st.LEVEL >= 4) {
    if (method == 6 || method == 7)
      out.fmt("(A,2X,A,A,I5)", "0", "ESTIMATE OF SOLUTION AT BLACK POINTS ", "AT ITERATION ",
              st.ITER);
    else
      out.fmt("(A,2X,A,I5)", "0", "ESTIMATE OF SOLUTION AT ITERATION ", st.ITER);
    // u(i) carries the factor d(i) and a(i) holds d(i), so the division gives the unscaled
    // solution. It goes to w, and u stays as the iteration needs it.
    for (std::int64_t i = 1; i <= n; ++i) w(i) = u(i) / a(i);
    print_values(out, w, n, 5, "(2X,E20.13)");
    out.blank(3);
  }
}

// digit1 comes from the stopping test and digit2 from the residual b - A u, for which w is the
// work space. With n <= 0 both stay 0.
void ERROR_ESTIMATE(RunState& st, const System& s, const RVec& w, double& digit1, double& digit2,
                    std::int32_t idgts) {
  digit1 = 0.0;
  digit2 = 0.0;
  const std::int32_t n = s.n;
  if (n <= 0) return;
  digit1 = -std::log10(std::fabs(st.DRELPR));
  // A test value of 0 has no logarithm, so the digits from DRELPR then stand; 1E-6 gives 6.
  if (st.STOP_TEST > 0.0) digit1 = -std::log10(std::fabs(st.STOP_TEST));
  const double bn = DDOT(n, s.rhs, s.rhs);
  // The residual is measured relative to b, which a zero right-hand side does not allow; DRELPR
  // sets digit2 instead.
  if (bn == 0.0) {
    digit2 = -std::log10(std::fabs(st.DRELPR));
  } else {
    fill_vector(n, w, 0.0);
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) {
        const std::int32_t j = s.ja(k);
        if (j == i) {
          // The diagonal is added once and left, since the mirrored term below would count it
          // twice.
          w(i) += s.a(k) * s.u(i);
          continue;
        }
        w(i) += s.a(k) * s.u(j);
        if (s.isym == 0) w(j) += s.a(k) * s.u(i);
      }
    for (std::int32_t i = 1; i <= n; ++i) w(i) = s.rhs(i) - w(i);
    st.RESIDUAL_FORMED = true;
    const double r = DDOT(n, w, w) / bn;
    // r is a ratio of squared norms, hence the half: r = 1E-12 gives 6 digits.
    digit2 = r == 0.0 ? -std::log10(std::fabs(st.DRELPR)) : -0.5 * std::log10(std::fabs(r));
  }
  if (idgts >= 1 && st.LEVEL >= 1) {
    const Listing out(st.NOUT);
    out.blank();
    out.fmt("(6X,A,F5.1,2X,A)", "APPROX. NO. OF DIGITS (EST. REL. ERROR) =", digit1, "(DIGIT1)");
    out.fmt("(3X,A,F5.1,2X,A)", "APPROX. NO. OF DIGITS (EST. REL. RESIDUAL) =", digit2, "(DIGIT2)");
    // 2 prints the solution, 3 the residual and 4 both; other values from 1 up print the digits
    // alone.
    if (idgts >= 2 && idgts <= 4) {
      if (idgts == 2 || idgts == 4) print_vector(out, "SOLUTION VECTOR", s.u, n);
      if (idgts == 3 || idgts == 4) print_vector(out, "RESIDUAL VECTOR", w, n);
    }
  }
}

}  // namespace zav::itsolv
