/*
 * Judges how well the Chebyshev acceleration is converging and, when it lags, raises the
 * eigenvalue estimate and derives new parameters from it. All data passes through RunState:
 * si_change_test leaves the observed reduction QA and the predicted one QT there, and
 * SI_PARAMETER_CHANGE solves for a better estimate from them. A change after ITER 0 therefore
 * needs a passed test before it, while at ITER 0 the estimate in force is used instead. The new
 * estimate is the largest of the Chebyshev solution, the Rayleigh quotient and the old value, so
 * it does not fall.
 */
#include "sparse/itsolv/si_parameter_change.h"

#include <algorithm>
#include <cmath>

#include "sparse/itsolv/iteration_kernels.h"
#include "sparse/itsolv/listing.h"

namespace zav::itsolv {

double inverse_step_count(int p) {
  // Step counts up to 16777216 pass through single precision unchanged, so p = 4 gives exactly
  // 0.25.
  return 1.0 / static_cast<double>(static_cast<float>(p));
}

bool si_change_test(RunState& st, int p) {
  if (p < 3) return false;
  st.QA = std::sqrt(std::fabs(st.RES_NORM2 / st.RES_NORM2_AT_CHANGE));
  const double rp = std::pow(st.CHEB_R, p);
  // With CHEB_R = 0.25 and p = 4, rp is 0.0039 and QT is 0.125/1.0039 = 0.1245. For FF = 0.75 the
  // limit is about 0.21: QA = 0.3 asks for a change, QA = 0.15 is fast enough.
  st.QT = 2.0 * std::sqrt(std::fabs(rp)) / (1.0 + rp);
  return st.QA < 1.0 && st.QA >= std::pow(st.QT, st.FF);
}

namespace {

void report_changed(const RunState& st, double ec, double er, bool with_gamma, double radius) {
  if (st.LEVEL < 2) return;
  const Listing out(st.NOUT);
  out.blank();
  out.fmt("(30X,A,I5)", "PARAMETERS WERE CHANGED AT ITERATION NO.", st.ITER);
  out.fmt("(35X,A,E15.7)", "SOLUTION TO CHEBYSHEV EQN.       =", ec);
  out.fmt("(35X,A,E15.7)", "SOLUTION TO RAYLEIGH QUOTIENT    =", er);
  out.fmt("(35X,A,E15.7)", "NEW ESTIMATE FOR CME             =", st.CME);
  if (with_gamma) out.fmt("(35X,A,E15.7)", "NEW ESTIMATE FOR GAMMA           =", st.GAMMA);
  out.fmt("(35X,A,E15.7)", "NEW ESTIMATE FOR SPECTRAL RADIUS =", radius);
  out.blank();
}

void report_too_large(const RunState& st) {
  if (st.LEVEL < 2) return;
  const Listing out(st.NOUT);
  out.blank();
  out.fmt("(10X,A)", "ESTIMATE OF MAXIMUM EIGENVALUE OF JACOBI   ");
  out.fmt("(15X,A)", "MATRIX (CME) TOO LARGE");
  out.fmt("(10X,A,I5)", "ADAPTIVE PROCEDURE TURNED OFF AT ITERATION ", st.ITER);
  out.fmt("(10X,A,E15.7)", "FINAL ESTIMATE OF MAXIMUM EIGENVALUE =", st.CME);
  out.blank();
}

double max3(double a, double b, double c) {
  return std::max(std::max(a, b), c);
}

}  // namespace

void SI_PARAMETER_CHANGE(RunState& st, double rayleigh_num, int basic_method) {
  int p = st.ITER - st.ITER_AT_CHANGE;
  // This doubling matches the p that RSSI passes to si_change_test; the root taken in y_value must
  // have the same degree as QA and QT.
  if (basic_method == 2) p *= 2;
  const double r = st.CHEB_R;
  // Solution of the Chebyshev equation for the bounds a and b.
  auto y_value = [&] {
    const double rp = std::pow(r, p);
    const double z =
        std::pow((1.0 + rp) * (st.QA + std::sqrt(std::fabs(st.QA * st.QA - st.QT * st.QT))) / 2.0,
                 inverse_step_count(p));
    // When QA equals QT, z is sqrt(r) and the result is 2 sqrt(r)/(1 + r), which for r = 0.25 is
    // 0.8, the bound that gave this r. A larger QA gives a larger value.
    return (z + r / z) / (1.0 + r);
  };
  // Maps the solution back to the interval of the eigenvalues. For a = 0.8 and b = 0, 2/3 returns
  // 0.8 itself, 0.9 gives 0.94 and 1 gives 1.
  auto chebyshev = [&](double a, double b) { return (a + b + y_value() * (2.0 - a - b)) / 2.0; };

  if (basic_method == 2) {
    const double ec = st.ITER == 0 ? st.CME : y_value();
    // delta'G delta / delta'delta above 1: delta'(I - G) delta < 0, which
    // ends the iteration after this change.
    negative_curvature(st, 1.0 - rayleigh_num / st.RES_NORM2, st.RES_NORM2);
    // The eigenvalues of the reduced system are squares of those of the Jacobi matrix, hence the
    // root: a quotient of 0.64 means 0.8.
    const double er = std::sqrt(std::fabs(rayleigh_num / st.RES_NORM2));
    const double c = max3(ec, er, st.CME);
    // The formulas below need a bound under 1. The early return keeps CME, the parameters and
    // ITER_AT_CHANGE, so the current polynomial simply goes on.
    if (c >= 1.0) {
      st.ADAPT = false;
      report_too_large(st);
      return;
    }
    st.CHEB_SIGMA = c * c / (2.0 - c * c);
    st.GAMMA = 2.0 / (2.0 - c * c);
    st.CHEB_R =
        (1.0 - std::sqrt(std::fabs(1.0 - c * c))) / (1.0 + std::sqrt(std::fabs(1.0 - c * c)));
    st.RHO = 1.0;
    st.RES_NORM2_AT_CHANGE = st.RES_NORM2;
    st.CME = c;
    st.ITER_AT_CHANGE = st.ITER;
    report_changed(st, ec, er, true, st.CME);
    return;
  }
  if (basic_method == 3) {
    if (st.SPECR == 0.0) st.SPECR = 0.171572875;
    double ec;
    if (st.ITER == 0) {
      ec = st.SPECR;
      st.SPECR_EST = st.SPECR;
    } else {
      ec = chebyshev(st.SPECR, 0.0);
    }
    const double er = rayleigh_num / st.RES_NORM2;
    // While ADAPT holds, only SPECR_EST is raised, which SSOR_CHANGE_TEST compares with SPECR. The
    // acceleration parameters stay as they are.
    if (st.ADAPT) {
      st.SPECR_EST = max3(ec, er, st.SPECR_EST);
      return;
    }
    // The change counts from the next iteration here, whereas the other two branches count it from
    // the current one.
    st.ITER_AT_CHANGE = st.ITER + 1;
    st.RES_NORM2_AT_CHANGE = st.RES_NORM2;
    st.SPECR = max3(ec, er, st.SPECR);
    report_changed(st, ec, er, false, st.SPECR);
    return;
  }
  const double ec = st.ITER == 0 ? st.CME : chebyshev(st.CME, st.SME);
  const double er = rayleigh_num / st.RES_NORM2;
  // delta'B delta / delta'delta above 1: delta'(I - B) delta < 0, which
  // ends the iteration after this change.
  negative_curvature(st, 1.0 - er, st.RES_NORM2);
  const double c = max3(ec, er, st.CME);
  if (c >= 1.0) {
    st.ADAPT = false;
    report_too_large(st);
    return;
  }
  st.CME = c;
  if (st.CASEII) st.SME = -st.CME;
  st.RES_NORM2_AT_CHANGE = st.RES_NORM2;
  st.RHO = 1.0;
  // For CME = 0.8 and SME = -0.8, CHEB_SIGMA is 1.6/2 = 0.8, GAMMA is 1, root is 0.6 and CHEB_R is
  // 0.25.
  st.CHEB_SIGMA = (st.CME - st.SME) / (2.0 - st.CME - st.SME);
  st.GAMMA = 2.0 / (2.0 - st.CME - st.SME);
  const double root = std::sqrt(std::fabs(1.0 - st.CHEB_SIGMA * st.CHEB_SIGMA));
  st.CHEB_R = (1.0 - root) / (1.0 + root);
  st.ITER_AT_CHANGE = st.ITER;
  report_changed(st, ec, er, true, st.CME);
}

}  // namespace zav::itsolv
