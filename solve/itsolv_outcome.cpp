/*
 * Judges what an iterative solve has left behind and either returns or ends the run with a
 * message. The measures use the scale on which the diagonal of C is 1: inverse_roots gives the
 * factors, times multiplies by the stored triangle, and the residual, the Lanczos probe and the
 * conjugate-gradient error solve build on these two. probe_spectrum delivers the eigenvalue
 * estimates that proves_indefinite tests and iterate_accuracy turns into a condition and an error
 * estimate. itsolv_cannot_start serves methods that did not iterate, check_iterate those that did.
 * The equations are only read, through arrays counted from 1.
 */
#include "solve/itsolv_outcome.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "common/listing/listing.h"
#include "common/numeric/lanczos_tridiagonal.h"
#include "common/numeric/scaled_norm.h"
#include "sparse/snldl/matrix/matrix_utils.h"

namespace zav::solve {

namespace {

double norm2(const std::vector<double>& v) {
  return scaled_norm(v);
}

constexpr std::string_view kIndent = "        ";
// Ritz values below this fraction of the largest one count as dependencies and are kept out of the
// lower bound; with a largest value of 2 the cut lies at 2e-10.
constexpr double kDependency = 1e-10;
constexpr std::string_view kDirect = "8 to 10, 14, 15, 20 to 22, 30 and 31";
constexpr const char* kNoInformation =
    " which gets no information from the records or the (co)variance structures";
constexpr std::string_view kNotWritten = "        the solutions are not written";

std::string method_text(const ItsolvCall& c) {
  return "ITSOLV " + std::string(c.name) + " (method " + std::to_string(c.method) + ")";
}

// The first row whose diagonal element is missing or not positive; 0 when
// there is none.
std::int32_t first_bad_diagonal(const SparseSystem& eq, double& value, bool& missing) {
  for (std::int32_t i = 1; i <= eq.n; ++i) {
    // Reset for each row, so that on return it describes the row that ended the search; value
    // belongs to that row only when missing is false.
    missing = true;
    for (std::int64_t k = (*eq.ia)(i); k < (*eq.ia)(i + 1); ++k)
      if ((*eq.ja)(k) == i) {
        missing = false;
        value = (*eq.a)(k);
        break;
      }
    // missing is tested first because value may still hold the element of an earlier row. The
    // negated comparison also catches a NaN, which "value <= 0" would let pass.
    if (missing || !(value > 0.0)) return i;
  }
  return 0;
}

// Searches the rows again for the equation, as the status code does not carry its number. Without
// a name function, or with an empty name, the message gives the number alone.
[[noreturn]] void diagonal_not_positive(RunContext& run, const ItsolvCall& c,
                                        const SparseSystem& eq, const EquationName& name) {
  double value = 0.0;
  bool missing = false;
  const std::int32_t i = first_bad_diagonal(eq, value, missing);
  const std::string e = "equation " + std::to_string(i);
  const std::string which = name ? name(i) : std::string();
  const std::string what = missing ? e + " has no diagonal element"
                                   : "the diagonal element of " + e + " is " + value_text(value);
  fatal_stop(run, "ERROR - " + method_text(c) + " cannot solve the equations: " + what,
             which.empty() ? std::string(kIndent) + e + kNoInformation
                           : std::string(kIndent) + e + " is " + which + "," + kNoInformation,
             std::string(kIndent) +
                 "methods 1 to 7 need a positive diagonal; methods 8 to 10, 14, 15 and 20 to 22 "
                 "take such an equation for a dependency");
}

// C times x (n values) on the compressed upper-triangle rows of eq.
std::vector<double> times(const SparseSystem& eq, const std::vector<double>& x) {
  // There are n + 1 row pointers, the last one closing row n, whereas columns and values have one
  // entry per stored element.
  const auto un = static_cast<std::size_t>(eq.n);
  const std::size_t nze = static_cast<std::size_t>(eq.nze());
  return snldl::snldl_matmul(eq.n, std::span<const std::int32_t>(eq.ia->data(), un + 1),
                             std::span<const std::int32_t>(eq.ja->data(), nze),
                             std::span<const double>(eq.a->data(), nze), x);
}

// 1/sqrt of the diagonal of each row of eq; 1 for a row whose diagonal is
// not positive (a method that meets one does not start).
std::vector<double> inverse_roots(const SparseSystem& eq) {
  std::vector<double> s(static_cast<std::size_t>(eq.n));
  for (std::int32_t i = 1; i <= eq.n; ++i) {
    double d = 0.0;
    // Repeated diagonal entries of a row add up, and a row without one leaves d at 0, which yields
    // the factor 1. A diagonal of 4 gives 0.5.
    for (std::int64_t k = (*eq.ia)(i); k < (*eq.ia)(i + 1); ++k)
      if ((*eq.ja)(k) == i) d += (*eq.a)(k);
    s[static_cast<std::size_t>(i) - 1] = unit_diagonal_scale(d);
  }
  return s;
}

}  // namespace

std::vector<double> residual_vector(const SparseSystem& eq) {
  const std::int32_t n = eq.n;
  if (n <= 0) return {};
  const auto un = static_cast<std::size_t>(n);
  // r first receives Cx and is then overwritten in place by b - Cx, with sol itself left
  // untouched.
  std::vector<double> r = times(eq, std::vector<double>(eq.sol->data(), eq.sol->data() + n));
  for (std::size_t i = 0; i < un; ++i) r[i] = (*eq.rhs)(static_cast<std::int64_t>(i) + 1) - r[i];
  return r;
}

double relative_residual(const SparseSystem& eq) {
  if (eq.n <= 0) return 0.0;
  // The default Spectrum has known false, so iterate_accuracy returns right after the residual and
  // no error solve is made. The temporary vector lives to the end of the full expression, which
  // keeps its pointer valid during the call.
  return iterate_accuracy(eq, residual_vector(eq).data(), Spectrum{}).residual;
}

// Runs the three-term Lanczos recurrence on s C s, keeping two basis vectors and no
// reorthogonalisation. Each step adds one row to a tridiagonal matrix whose extreme eigenvalues
// become the estimates. At most min(steps, n) products with C are made, and an empty system
// returns with known false.
Spectrum probe_spectrum(const SparseSystem& eq, std::int32_t steps) {
  Spectrum sp;
  const auto un = static_cast<std::size_t>(std::max(eq.n, 0));
  if (un == 0) return sp;
  const std::vector<double> s = inverse_roots(eq);
  // A start that no structure of the equations is orthogonal to: fixed
  // pseudo-random values in [-1, 1).
  std::vector<double> v(un), v_prev(un, 0.0), x(un);
  // The fixed seed makes the probe repeatable: equal equations get an equal start vector at each
  // call.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (double& e : v) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift keeps the top 53 bits, which a double holds exactly; times 2^-52 they lie in [0,
    // 2), and subtracting 1 moves them to [-1, 1).
    e = static_cast<double>(state >> 11) * 0x1.0p-52 - 1.0;
  }
  double vn = scaled_norm(v);
  for (double& e : v) e /= vn;
  LanczosTridiagonal t;
  // Zero for the first step, which has no previous vector to subtract and no off-diagonal element.
  double beta = 0.0;
  for (std::int32_t k = 0; k < std::min<std::int64_t>(steps, eq.n); ++k) {
    // The scaled matrix is not stored: its product with v is s times (C times (s times v)), the
    // outer s following in the loop below.
    for (std::size_t i = 0; i < un; ++i) x[i] = s[i] * v[i];
    std::vector<double> w = times(eq, x);
    double alpha = 0.0;
    for (std::size_t i = 0; i < un; ++i) {
      w[i] = s[i] * w[i] - beta * v_prev[i];
      alpha += w[i] * v[i];
    }
    for (std::size_t i = 0; i < un; ++i) w[i] -= alpha * v[i];
    // The row takes the beta that couples it to the row before, so it must be added before beta is
    // renewed.
    t.add_row(alpha, beta * beta);
    beta = scaled_norm(w);
    // A vanishing beta means that the Krylov space is exhausted, and dividing by it would fill v
    // with rounding noise. The negated test also ends the loop on a NaN.
    if (!(beta > 1e-12 * std::fabs(alpha))) break;
    // The swap saves the current vector as the previous one; the older vector now in v is
    // overwritten by the next line.
    v_prev.swap(v);
    for (std::size_t i = 0; i < un; ++i) v[i] = w[i] / beta;
  }
  sp.known = t.extremes(sp.low, sp.high);
  // Saved before the dependency cut may raise low, so that proves_indefinite still sees a negative
  // value.
  sp.lowest = sp.low;
  // Eigenvalues at rounding level above 0 belong to dependent equations,
  // which the methods solve consistently (the right-hand side has no part
  // in them): the bound takes the smallest one above.
  if (sp.known && sp.low < kDependency * sp.high)
    sp.known = t.lowest_above(kDependency * sp.high, sp.low);
  return sp;
}

// With a largest value of 2 the limit is -2e-8: a lowest value of -1e-7 proves a negative
// eigenvalue, one of -1e-9 passes as rounding. A Spectrum left at its defaults proves nothing.
bool proves_indefinite(const Spectrum& sp) {
  constexpr double kNegative = 1e-8;
  return sp.high > 0.0 && sp.lowest < -kNegative * sp.high;
}

namespace {

// ||z_k|| and ||s_k|| of conjugate gradients on A z = c (A = s C s, s the
// unit-diagonal factors), from z = 0 until ||s_k||/low is at most 1e-2 of
// ||z_k|| or `steps` steps are made.
struct ErrorSolve {
  double z = 0, s = 0;
};
ErrorSolve solve_error(const SparseSystem& eq, const std::vector<double>& sc,
                       const std::vector<double>& c, double low, std::int32_t steps) {
  const std::size_t un = c.size();
  std::vector<double> z(un, 0.0), res = c, p = c, x(un);
  auto dot = [](const std::vector<double>& a, const std::vector<double>& b) {
    double t = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) t += a[i] * b[i];
    return t;
  };
  // Before the first step z is 0 and the residual is c itself, so a solve that stops at once still
  // gives the caller ||c||/low as its estimate.
  ErrorSolve e{0.0, scaled_norm(c)};
  double rr = dot(res, res);
  for (std::int32_t k = 0; k < steps && rr > 0.0; ++k) {
    for (std::size_t i = 0; i < un; ++i) x[i] = sc[i] * p[i];
    std::vector<double> q = times(eq, x);
    for (std::size_t i = 0; i < un; ++i) q[i] *= sc[i];
    const double pq = dot(p, q);
    // A curvature that is not above 0, or is NaN, allows no step; the norms of the last completed
    // step stand.
    if (!(pq > 0.0)) break;
    const double alpha = rr / pq;
    for (std::size_t i = 0; i < un; ++i) {
      z[i] += alpha * p[i];
      res[i] -= alpha * q[i];
    }
    const double rr_next = dot(res, res);
    e.z = scaled_norm(z);
    e.s = std::sqrt(rr_next);
    // From here on s/low adds at most one percent to z. With low 0.01 and ||z|| 5 the solve stops
    // once ||s|| is 5e-4 or less.
    if (e.s <= 1e-2 * low * e.z) break;
    // The ratio needs the old rr, which is therefore replaced only afterwards.
    for (std::size_t i = 0; i < un; ++i) p[i] = res[i] + (rr_next / rr) * p[i];
    rr = rr_next;
  }
  return e;
}

}  // namespace

// Works in stages with early exits: the residual, the condition, then the error solve. r must hold
// n values counted from 0, while rhs and sol are read from 1.
IterateAccuracy iterate_accuracy(const SparseSystem& eq, const double* r, const Spectrum& sp) {
  IterateAccuracy a;
  const std::int32_t n = eq.n;
  if (n <= 0) return a;
  const auto un = static_cast<std::size_t>(n);
  // On the unit-diagonal scale each equation counts alike whatever the
  // units of its trait: D^-1/2 r and D^-1/2 b do not change with them.
  const std::vector<double> s = inverse_roots(eq);
  std::vector<double> rs(un), bs(un);
  for (std::size_t i = 0; i < un; ++i) {
    rs[i] = r[i] * s[i];
    bs[i] = (*eq.rhs)(static_cast<std::int64_t>(i) + 1) * s[i];
  }
  const double bsn = norm2(bs), rsn = norm2(rs);
  a.residual = bsn == 0.0 ? rsn : rsn / bsn;
  if (!sp.known) return a;
  const double low = sp.low, high = sp.high;
  a.known = true;
  std::vector<double> xs(un);
  // The factors are D^-1/2, so dividing by them gives D^1/2 x, the scale on which the error is
  // measured.
  for (std::size_t i = 0; i < un; ++i) xs[i] = (*eq.sol)(static_cast<std::int64_t>(i) + 1) / s[i];
  const double xsn = norm2(xs);
  const double inf = std::numeric_limits<double>::infinity();
  a.condition = low > 0.0 ? high / low : inf;
  // Tested before the infinite cases, so a zero residual keeps both error figures at 0 even where
  // the condition is infinite.
  if (rsn == 0.0) return a;
  // No bound follows from a low that is not positive, and a zero iterate gives nothing to be
  // relative to.
  if (!(low > 0.0 && xsn > 0.0) || !std::isfinite(rsn)) {
    a.estimate = a.lower = inf;
    return a;
  }
  constexpr std::int32_t kErrorSteps = 500;
  const ErrorSolve e = solve_error(eq, s, rs, low, kErrorSteps);
  // With ||z|| 0.02, ||s|| 2e-6, low 0.01 and ||x|| 10 the lower bound is 0.002 and the estimate
  // (0.02 + 0.0002)/10 = 0.00202.
  a.lower = e.z / xsn;
  a.estimate = (e.z + e.s / low) / xsn;
  return a;
}

std::string residual_text(double residual, std::optional<double> start) {
  std::string t = "relative residual (unit diagonal) ||b - Cx||/||b|| " + value_text(residual);
  if (start) t += ", " + value_text(*start) + " at the start";
  return t;
}

void itsolv_cannot_start(RunContext& run, const ItsolvCall& c, const SparseSystem& eq,
                         const EquationName& name) {
  const std::int32_t m = c.method;
  const std::string cannot = "ERROR - " + method_text(c) + " cannot start: ";
  // Codes that do not depend on the method are taken here; those of the form 10m + k follow below.
  // For method 4, status 41 reports the order or arrays and 42 the workspace.
  switch (c.status) {
    case 201:
      fatal_stop(run,
                 "ERROR - the mixed-model equations have no red-black ordering, so methods 6 and 7 "
                 "(RSCG, RSSI) cannot solve them",
                 std::string(kIndent) +
                     "three equations coupled with one another (as the effects of one record "
                     "are) cannot be coloured red and black",
                 std::string(kIndent) + "methods 1 to 5 iterate without that ordering; the " +
                     "direct methods " + std::string(kDirect) + " solve them");
    case 401:
    case 402:
      diagonal_not_positive(run, c, eq, name);
    default:
      break;
  }
  std::string why;
  if (c.status == 10 * m + 1)
    why =
        "the order of the equations (" + std::to_string(eq.n) + ") or their arrays are not usable";
  else if (c.status == 10 * m + 2)
    why = "too little real workspace even at the length that it asked for";
  else if (c.status == 64 || c.status == 74)
    why = "the order of the black subsystem is not usable";
  else if (c.status >= 301 && c.status <= 303)
    why = "the red-black permutation of the equations failed";
  else
    why = "it failed before its first iteration";
  fatal_stop(run, cannot + why + " (status " + std::to_string(c.status) + ")", kNotWritten, "");
}

void check_iterate(RunContext& run, const ItsolvCall& c, double start, double residual,
                   bool broke_down) {
  // A reported breakdown overrides a residual that happens to be finite.
  const bool finite = std::isfinite(residual) && !broke_down;
  // A converged method passes with any finite residual, one that did not converge only when
  // strictly below its start: from 0.5, a residual of 0.4 passes and 0.5 does not.
  if (finite && (c.status == 0 || residual < start)) return;
  // A re-solve of the QTL iteration: its equations keep their matrix, and
  // a right-hand side that grew with the QTL solutions, not the method or
  // the condition of the equations, ends it (the direct methods stop there
  // too).
  if (c.qtl_round)
    fatal_stop(
        run,
        "ERROR - the QTL iteration diverged: " + method_text(c) + " could not solve its equations" +
            (finite ? "" : ", broken down after " + std::to_string(c.iterations) + " iterations"),
        std::string(kIndent) + residual_text(residual, start),
        std::string(kIndent) +
            "the right-hand side grows with the QTL solutions, under every method; the "
            "solutions are not written");
  const std::string in = " in " + std::to_string(c.iterations) + " iterations";
  // A conjugate-gradient method stops at a negative curvature before it
  // can diverge: an iterate of it that is not finite comes from rounding on
  // ill-conditioned equations.
  const bool cg = c.method == 1 || c.method == 4 || c.method == 6;
  if (!finite && cg) {
    // When this cause takes the middle line of the message, the note that the solutions are not
    // written moves to the last line.
    const bool cme_at_one = (c.method == 1 || c.method == 6) && c.cme == 1.0;
    fatal_stop(run,
               "ERROR - " + method_text(c) + " broke down on ill-conditioned equations after " +
                   std::to_string(c.iterations) + " iterations: " + residual_text(residual),
               cme_at_one ? std::string(kIndent) +
                                "its estimate of the largest eigenvalue of the Jacobi matrix "
                                "reached 1, where its stopping test cannot be met"
                          : std::string(kNotWritten),
               std::string(kIndent) + "the direct methods " + std::string(kDirect) + " solve them" +
                   (cme_at_one ? "; the solutions are not written" : ""));
  }
  // Status 0 gets here only with a breakdown or a residual that is not finite, since a finite
  // converged iterate has returned above.
  const std::string what =
      c.status == 0 ? " stopped at an iterate that is not finite"
      : broke_down  ? " diverged: the norm of its iterate overflowed after " +
                         std::to_string(c.iterations) + " iterations"
                   : " did not converge" + in + ", and its iterate is no better than its start";
  fatal_stop(run, "ERROR - " + method_text(c) + what,
             std::string(kIndent) + residual_text(residual, start),
             std::string(kIndent) +
                 "the equations are not positive definite, or too ill-conditioned for this "
                 "method; the solutions are not written");
}

}  // namespace zav::solve
