/*
 * Provides the relaxation sweeps of the SSOR methods and the rules that choose OMEGA and the
 * spectral radius SPECR. The sweeps work on vectors in place, while the parameter routines
 * communicate through RunState. BETAB, a bound on the product of the two triangular parts, and CME
 * together determine OMEGA. ssor_adaptive_setup must come before the iterations that rely on
 * adaptive values; later changes are triggered by SSOR_CHANGE_TEST, or replaced for good by
 * OMEGA_STAR_TEST, which turns ADAPT off.
 */
#include "sparse/itsolv/ssor_blocks.h"

#include <algorithm>
#include <cmath>

#include "sparse/itsolv/iteration_kernels.h"
#include "sparse/itsolv/listing.h"

namespace zav::itsolv {

namespace {

// Maps 0 to 0 and 1 to 1; for 0.64 the root is 0.6 and the result 0.25.
double phi(double x) {
  const double r = std::sqrt(std::fabs(1.0 - x));
  return (1.0 - r) / (1.0 + r);
}

}  // namespace

// Overwrites x row by row. In symmetric storage y is consumed as well: it ends as the right-hand
// side less the lower triangle times the new x, which is just what a backward sweep needs next.
void SSOR_FORWARD_SWEEP(const RunState& st, const System& s, const RVec& x, const RVec& y,
                        const RVec* change) {
  const double w = st.OMEGA;
  for (std::int32_t i = 1; i <= s.n; ++i) {
    double t = y(i);
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) t -= s.a(k) * x(s.ja(k));
    const double old = x(i);
    x(i) = w * t - (w - 1.0) * old;
    // The difference is taken against the saved old value, since x(i) has already been
    // overwritten.
    if (change != nullptr) (*change)(i) = x(i) - old;
    if (s.isym == 0)
      for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) y(s.ja(k)) -= s.a(k) * x(i);
  }
}

void SSOR_BACKWARD_SWEEP(const RunState& st, const System& s, const RVec& x, const RVec& y,
                         bool subtract_lower) {
  const double w = st.OMEGA;
  // Needed when y is a fresh right-hand side instead of one left by the forward sweep. It must
  // finish before the loop below, because going downwards row i uses the values of lower-numbered
  // rows before they change.
  if (s.isym == 0 && subtract_lower)
    for (std::int32_t i = 1; i <= s.n; ++i)
      for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) y(s.ja(k)) -= s.a(k) * x(i);
  for (std::int32_t i = s.n; i >= 1; --i) {
    double t = y(i);
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) t -= s.a(k) * x(s.ja(k));
    x(i) = w * t - (w - 1.0) * x(i);
  }
}

double BETAB_NUMERATOR(const System& s, const RVec& v, const RVec& w1, const RVec& w2) {
  const std::int32_t n = s.n;
  // With only the upper triangle U stored and L = U', the form v'LUv is the squared norm of Uv.
  // For n = 2, an off-diagonal entry of -0.5 and v = (1, 1) this is 0.25.
  if (s.isym == 0) {
    double sum = 0.0;
    for (std::int32_t i = 1; i <= n; ++i) {
      double row = 0.0;
      for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) row += s.a(k) * v(s.ja(k));
      sum += row * row;
    }
    return sum;
  }
  DCOPY(n, v, w1);
  for (std::int32_t i = 1; i <= n; ++i) {
    double up = 0.0, lo = 0.0;
    for (std::int64_t k = s.ia(i); k < s.ia(i + 1); ++k) {
      const std::int32_t j = s.ja(k);
      // One pass does both products: w1 still holds v beyond row i, and already -Uv before it.
      // Entries of row 1 count as upper and those of row n as lower. The two minus signs cancel in
      // w2.
      if (i == 1 || (i < n && j > i))
        up -= s.a(k) * w1(j);
      else if (i == n || j < i)
        lo -= s.a(k) * w1(j);
    }
    if (i == 1) {
      w1(1) = up;
      w2(1) = 0.0;
    } else if (i < n) {
      w1(i) = up;
      w2(i) = lo;
    } else {
      w2(n) = lo;
    }
  }
  double sum = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) sum += v(i) * w2(i);
  return sum;
}

void ssor_stopping_test(RunState& st, std::int64_t n, const RVec& u) {
  update_u_norm2(st, n, u);
  const double kappa = st.SPECR;
  // A radius of 1 would make the factor 1 - kappa zero, so fixed arguments are used instead.
  if (kappa == 1.0)
    decide_stop(st, 1.0, std::sqrt(st.U_NORM2));
  else
    decide_stop(st, std::sqrt(st.SSOR_RES_NORM2), (1.0 - kappa) * std::sqrt(st.U_NORM2));
}

bool OMEGA_STAR_TEST(RunState& st) {
  // From 0.25 on the root below no longer has a positive argument. The ADAPT test also makes the
  // switch final, as a successful one clears ADAPT.
  if (st.BETAB >= 0.25 || !st.ADAPT) return false;
  const double omega_star = 2.0 / (1.0 + std::sqrt(std::fabs(1.0 - 4.0 * st.BETAB)));
  const double s_star = omega_star - 1.0;
  // With SPECR at 0 or below, or OMEGA-star at 1 or below, the logarithms give no usable
  // comparison and the switch is made directly. Otherwise it needs a predicted rate of at least FF
  // times the current one.
  if (!(omega_star <= 1.0 || st.SPECR <= 0.0)) {
    const double q = std::log(std::fabs(phi(s_star))) / std::log(std::fabs(phi(st.SPECR)));
    if (st.FF > q) return false;
  }
  // For BETAB = 0.16 the root is 0.6, so OMEGA becomes 1.25, SPECR 0.25, CME 0.8 and GAMMA 2/1.75
  // = 1.143.
  st.OMEGA = omega_star;
  st.SPECR = s_star;
  st.CME = 2.0 * std::sqrt(std::fabs(st.BETAB));
  st.GAMMA = 2.0 / (2.0 - s_star);
  st.CHEB_SIGMA = s_star / (2.0 - s_star);
  const double p = phi(1.0 - s_star);
  st.CHEB_R = p * p;
  st.RHO = 1.0;
  st.ADAPT = false;
  st.PARTAD = false;
  st.ITER_AT_CHANGE = st.ITER + 1;
  st.RES_NORM2_AT_CHANGE = st.RES_NORM2;
  if (st.LEVEL >= 2) {
    const Listing out(st.NOUT);
    out.blank();
    out.fmt("(30X,A,A,I5)", "OMEGA-STAR, AN ALTERNATE ESTIMATE OF",
            " OMEGA, WAS CHOSEN AT ITERATION", st.ITER);
    out.fmt("(35X,A,E15.7)", "NEW ESTIMATE FOR CME             =", st.CME);
    out.fmt("(35X,A,E15.7)", "NEW ESTIMATE FOR OMEGA           =", st.OMEGA);
    out.fmt("(35X,A,E15.7)", "NEW ESTIMATE FOR SPECTRAL RADIUS =", st.SPECR);
    out.blank();
  }
  return true;
}

// A flag of 1 means there is no iteration to learn from yet: rq is ignored and OMEGA and SPECR
// follow from the present CME and BETAB.
void SSOR_PARAMETER_CHANGE(RunState& st, double rq, int flag) {
  const double w = st.OMEGA;
  double e1 = 0.0, e2 = 0.0;
  // d'B d / d'd above 1: d'(I - B) d < 0, which ends the iteration after
  // this change (with CASEII rq is |B d|^2, which proves nothing).
  if (flag != 1 && !st.CASEII)
    negative_curvature(st, 1.0 - rq / st.SSOR_RES_NORM2, st.SSOR_RES_NORM2);
  if (flag != 1) {
    // Turns the observed radius SPECR_EST back into the CME that would explain it at the present
    // OMEGA and BETAB.
    e1 = ((1.0 - st.SPECR_EST) * (1.0 + st.BETAB * w * w) - w * (2.0 - w)) /
         (w * (w - 1.0 - st.SPECR_EST));
    // With CASEII rq is the squared norm of B d, so the quotient estimates a squared eigenvalue
    // and the root is taken.
    e2 = st.CASEII ? std::sqrt(std::fabs(rq / st.SSOR_RES_NORM2)) : rq / st.SSOR_RES_NORM2;
    st.CME = std::max(std::max(st.CME, e1), e2);
  }
  st.RES_NORM2_AT_CHANGE = st.RES_NORM2;
  st.ITER_AT_CHANGE = st.ITER + 1;
  // Here the choice depends on BETAB alone, so adapting ends. BETAB = 0.16 with CME = 0.7 passes
  // the limit of 0.64 and gives CME 0.8, OMEGA 1.25 and SPECR 0.25.
  if (st.CME >= 4.0 * st.BETAB) {
    st.CME = 2.0 * std::sqrt(std::fabs(st.BETAB));
    st.OMEGA = 2.0 / (1.0 + std::sqrt(std::fabs(1.0 - 4.0 * st.BETAB)));
    st.SPECR = st.OMEGA - 1.0;
    st.ADAPT = false;
    st.PARTAD = false;
  } else {
    // For CME = 0.8 and BETAB = 0.25, t is 0.6325, OMEGA 1.225, r 0.3162 and SPECR about 0.52.
    const double t = std::sqrt(std::fabs(1.0 - 2.0 * st.CME + 4.0 * st.BETAB));
    st.OMEGA = std::max(2.0 / (1.0 + t), 1.0);
    if (std::fabs(st.OMEGA - 1.0) < st.DRELPR) {
      st.SPECR = 0.0;
    } else {
      const double r = (1.0 - st.CME) / t;
      st.SPECR = (1.0 - r) / (1.0 + r);
    }
  }
  if (st.LEVEL >= 2) {
    const Listing out(st.NOUT);
    out.blank();
    out.fmt("(30X,A,I5)", "PARAMETERS WERE CHANGED AT ITERATION NO.", st.ITER);
    out.fmt("(35X,A,E15.7)", "NEW ESTIMATE OF BETAB            =", st.BETAB);
    out.fmt("(35X,A,E15.7)", "SOLUTION TO CHEBYSHEV EQN.       =", e1);
    out.fmt("(35X,A,E15.7)", "SOLUTION TO RAYLEIGH QUOTIENT    =", e2);
    out.fmt("(35X,A,E15.7)", "NEW ESTIMATE FOR CME             =", st.CME);
    out.fmt("(35X,A,E15.7)", "NEW ESTIMATE FOR OMEGA           =", st.OMEGA);
    out.fmt("(35X,A,E15.7)", "NEW ESTIMATE FOR SPECTRAL RADIUS =", st.SPECR);
    out.blank();
  }
}

bool SSOR_CHANGE_TEST(const RunState& st) {
  if (st.ITER - st.ITER_AT_CHANGE < 3) return false;
  if (st.SPECR == 0.0) return true;
  // An estimate no larger than the radius in use gives no reason to change. Past this line the
  // quotient SPECR/SPECR_EST is below 1.
  if (st.SPECR >= st.SPECR_EST) return false;
  const double q = std::log(std::fabs(phi(st.SPECR) / phi(st.SPECR / st.SPECR_EST))) /
                   std::log(std::fabs(phi(st.SPECR_EST)));
  // Written as a negation so that a q that is not a number also asks for a change.
  return !(q >= st.FF);
}

void raise_betab(RunState& st, double numerator, double denominator) {
  // BETAB can only grow and is at least 0.25 afterwards: 3/10 raises it to 0.3, 2/10 leaves 0.25.
  st.BETAB = std::max(std::max(st.BETAB, 0.25), numerator / denominator);
}

double ssor_rayleigh_numerator(const RunState& st, const System& s, const RVec& d, const RVec& w) {
  // This choice must agree with SSOR_PARAMETER_CHANGE, which takes the root of the quotient in the
  // CASEII case only.
  if (st.CASEII) {
    jacobi_matrix_times(s, d, w);
    return DDOT(s.n, w, w);
  }
  return jacobi_quadratic_form(s, d);
}

void ssor_adaptive_setup(RunState& st, const System& s, const RVec& ones, const RVec& w1,
                         const RVec& w2) {
  if (st.BETADT) {
    fill_vector(s.n, ones, 1.0);
    // The denominator is v'v, which for a vector of ones is simply n.
    raise_betab(st, BETAB_NUMERATOR(s, ones, w1, w2), static_cast<double>(static_cast<float>(s.n)));
  }
  SSOR_PARAMETER_CHANGE(st, 0.0, 1);
  // The call above set the change to ITER + 1. Resetting it lets the first iteration count as step
  // 0 of the polynomial.
  st.ITER_AT_CHANGE = 0;
}

}  // namespace zav::itsolv
