/*
 * Drives the supernodal package through numbered tasks, handing it pointers to the equations' own
 * arrays. SNLDL_S with a code of 0 or more factorises and solves, and leaves the factor in the
 * package state of s. Code -1 then turns that factor into inverse elements, so it must follow such
 * a call with the same s. The quiet functions share this state in the same way: factorise first,
 * then solve or invert.
 */
#include "solve/snldl_front_end.h"

#include <algorithm>
#include <string>

#include "common/listing/listing.h"
#include "solve/finite_checks.h"
#include "solve/listing.h"
#include "solve/sparse_solution_print.h"
#include "sparse/snldl/duverer.h"
#include "sparse/snldl/state/snldl_params.h"

namespace zav::solve {

namespace {

// Holds references for the length of one SNLDL_S call, so its const methods still change the
// equations and the package state.
struct Call {
  RunContext& run;
  SparseSystem& eq;
  SnldlFrontEndState& s;
  std::int32_t verb;

  // One task; a failure (reported by the package) ends the run with 16.
  void task(std::int32_t code, snldl::DuvererArgs a) const {
    // The argument struct is a copy, so verb and status set here do not reach the caller's struct.
    std::int32_t status = 0;
    a.verb = verb;
    a.status = &status;
    snldl::DUVERER(s.package, code, a);
    if (status != 0)
      fatal_stop(run, "SNLDL_S: the supernodal solver failed in task " + std::to_string(code),
                 std::string(snldl_errmsg_trimmed(status)), "");
  }

  static std::string_view snldl_errmsg_trimmed(std::int32_t status) {
    std::string_view t = snldl::snldl_errmsg(status);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    // A text of blanks only ends as an empty view.
    return t;
  }

  snldl::DuvererArgs matrix() const {
    snldl::DuvererArgs a;
    a.n = eq.n;
    a.ia = eq.ia;
    a.ja = eq.ja;
    a.a = eq.a;
    return a;
  }

  // Ordering (with the method's ordering) and both factorisations of the
  // values in A, the package started afresh; returns the rank.
  std::int32_t factorise(std::int32_t method) const {
    task(snldl::task::kInit, {});
    // Any other method keeps the ordering that kInit left in force, so this must come after kInit
    // and before kOrder.
    if (method == 15) {
      std::int32_t metis = 0;
      snldl::DuvererArgs p;
      p.pno = snldl::ip::kMethod;
      p.ival = &metis;
      task(snldl::task::kSetPar, p);
    }
    task(snldl::task::kOrder, matrix());
    task(snldl::task::kSymfac, matrix());
    std::int32_t rank = 0;
    snldl::DuvererArgs a = matrix();
    a.rank = &rank;
    a.pivot_scale = &s.pivot_scale;
    task(snldl::task::kNumfac, a);
    return rank;
  }

  void solve() const {
    for (std::int32_t i = 1; i <= eq.n; ++i) (*eq.sol)(i) = 0.0;
    snldl::DuvererArgs a;
    // The direct path needs both vectors to have exactly n elements. With n = 3 and vectors of 10,
    // the copies below carry elements 1 to 3, and sol(4) to sol(10) keep their values.
    if (eq.rhs->size() == eq.n && eq.sol->size() == eq.n) {
      a.rhs = eq.rhs;
      a.sol = eq.sol;
      task(snldl::task::kSolve, a);
      return;
    }
    // The GLM phase solves the fixed part: the first n equations of the
    // whole model's vectors.
    Array1<double> rhs(eq.n, 0.0), sol(eq.n, 0.0);
    for (std::int32_t i = 1; i <= eq.n; ++i) rhs(i) = (*eq.rhs)(i);
    a.rhs = &rhs;
    a.sol = &sol;
    task(snldl::task::kSolve, a);
    for (std::int32_t i = 1; i <= eq.n; ++i) (*eq.sol)(i) = sol(i);
  }
};

void inverse_print(const SparseSystem& eq) {
  const std::int32_t n = eq.n;
  free_line(" ");
  free_line("First max. 10 solutions and diagonal element in inverse");
  for (std::int32_t i = 1; i <= std::min(n, 10); ++i) free_line(i, (*eq.sol)(i), (*eq.pev)(i));
  // Up to 10 equations are already listed in full. With n = 12 the second list runs from 3 to 12,
  // so 3 to 10 appear twice.
  if (n <= 10) return;
  free_line(" ");
  free_line("Last max. 10 solutions");
  for (std::int32_t i = n - 9; i <= n; ++i) free_line(i, (*eq.sol)(i), (*eq.pev)(i));
}

// The arguments that hand the matrix of eq to the package with nothing
// printed; the package's rank goes to `rank`.
snldl::DuvererArgs quiet_matrix_args(SparseSystem& eq, std::int32_t& rank) {
  snldl::DuvererArgs a;
  a.n = eq.n;
  a.ia = eq.ia;
  a.ja = eq.ja;
  a.a = eq.a;
  a.rank = &rank;
  a.verb = -1;
  return a;
}

}  // namespace

void snldl_factorise_quietly(SparseSystem& eq, SnldlFrontEndState& s,
                             const sparse::PivotScales& scales) {
  // Cleared first so that scales of an earlier matrix are not applied to this one when no scale
  // function is given.
  s.pivot_scale.clear();
  if (scales && eq.n > 0) s.pivot_scale = scales(sparse_diagonal(eq));
  std::int32_t rank = 0;
  snldl::DuvererArgs a = quiet_matrix_args(eq, rank);
  a.pivot_scale = &s.pivot_scale;
  snldl::DUVERER(s.package, snldl::task::kInit, {.verb = -1});
  snldl::DUVERER(s.package, snldl::task::kNumfac, a);
}

void snldl_solve_quietly(SnldlFrontEndState& s, const Array1<double>& rhs, Array1<double>& sol) {
  snldl::DuvererArgs a;
  a.rhs = &rhs;
  a.sol = &sol;
  a.verb = -1;
  snldl::DUVERER(s.package, snldl::task::kSolve, a);
}

void snldl_selected_inverse_quietly(SparseSystem& eq, SnldlFrontEndState& s) {
  // Only fills the argument that quiet_matrix_args needs; the value is not read afterwards.
  std::int32_t rank = 0;
  snldl::DUVERER(s.package, snldl::task::kSpinv, quiet_matrix_args(eq, rank));
}

std::int32_t snldl_verbosity(std::int32_t print_level) {
  if (print_level == 2) return 3;
  if (print_level == 1) return 2;
  return -1;
}

void SNLDL_S(RunContext& run, SparseSystem& eq, const SnldlSettings& settings,
             SnldlFrontEndState& s, std::int32_t code, double& logdet, std::int32_t& status) {
  (void)status;  // failures end the run
  const Call c{run, eq, s, snldl_verbosity(settings.print_level)};
  if (code >= 0) {
    s.pivot_scale.clear();
    // The scales come from the diagonal of the coefficients, so they are taken while A still holds
    // them.
    if (settings.pivot_scales && eq.n > 0)
      s.pivot_scale = settings.pivot_scales(sparse_diagonal(eq));
    const std::int32_t rank = c.factorise(settings.method);
    if (code == 0) rank_lines(eq.n, rank, settings.n_restricted);
    c.solve();
    if (rank < eq.n) {
      // Negative pivots stop the run first, with their own message.
      check_factorisation(run, "SNLDL", s.package);
      check_dependent_rows(run, eq, snldl::snldl_zeroed_equations(s.package),
                           "SNLDL (method " + std::to_string(settings.method) + ")",
                           settings.equation_name);
    }
    if (settings.print_level > 1) print_first_last_solutions(run, eq, false);
    // Other codes leave logdet as the caller passed it.
    if (code == 0) {
      snldl::DuvererArgs a;
      a.det = &logdet;
      c.task(snldl::task::kLogdet, a);
    }
    return;
  }
  if (code == -1) {
    if (settings.keep_coefficients) {
      // The copy must precede kSpinv, which overwrites A with the inverse.
      s.coefficients.assign(eq.nze(), 0.0);
      for (std::int64_t k = 1; k <= eq.nze(); ++k) s.coefficients(k) = (*eq.a)(k);
    }
    c.task(snldl::task::kSpinv, c.matrix());
    // Each row starts with its diagonal, so ia(i) is its position in A: with ia = 1, 4, 6, pev(2)
    // is a(4).
    for (std::int32_t i = 1; i <= eq.n; ++i) (*eq.pev)(i) = (*eq.a)((*eq.ia)(i));
    if (settings.print_level >= 2) inverse_print(eq);
  }
}

}  // namespace zav::solve
