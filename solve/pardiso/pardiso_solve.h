// Numerical core of the front end of solution methods 20 to 22: solves the
// mixed-model equations given in compressed upper-triangle rows with the
// sparse direct solver and computes the diagonal of the (generalised)
// inverse, the prediction error variances. Each call creates its solver
// instance, reorders, factorises, solves and releases it again.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zav::solve {

// The coefficient matrix: order n, 1-based row starts ia (n+1), columns ja
// and values a; the upper triangle, each row starting with its diagonal.
struct CsrUpperView {
  std::int32_t n = 0;
  std::span<const std::int32_t> ia;
  std::span<const std::int32_t> ja;
  std::span<const double> a;
};

struct PardisoSettings {
  std::int32_t method = 21;      // 20 minimum degree, 21 METIS, 22 METIS ("parallel")
  std::int32_t print_level = 0;  // the run's print level; > 0 prints the progress lines
  std::int32_t threads = 1;      // the run's thread count
};

struct PardisoOutcome {
  std::int32_t status = 0;  // error code of the release phase
  std::int64_t factor_nonzeros = 0;
  double factorisation_mflops = 0;
  std::int32_t zeroed_equations = 0;  // equations with a null pivot (solution and PEV 0)
  std::int32_t refinement_steps = 0;
  // Of the solve: the backward error on every equation; null pivots whose
  // equations proved not dependent and were solved without zeroing; the
  // condition estimate of such equations and the bound of the relative
  // error of their solution; zeroed equations that are not
  // dependent and could not be solved otherwise (the solution leaves them
  // unsatisfied).
  double backward_error = 0;
  std::int32_t near_null_pivots = 0;
  double condition_estimate = 0;
  double forward_error_bound = 0;
  bool zeroed_not_dependent = false;
  std::vector<std::int32_t> not_dependent;  // with zeroed_not_dependent: those equations
};

// The 64 solver parameters (iparm, 1-based in the comments of the solver)
// that the front end passes for a method: ordering by method, thread count,
// refinement, pivot perturbation, scaling and matching.
using PardisoParameters = std::array<std::int32_t, 64>;
inline PardisoParameters pardiso_parameters(const PardisoSettings& settings) {
  PardisoParameters iparm{};
  auto ip = [&iparm](int k) -> std::int32_t& { return iparm[static_cast<std::size_t>(k - 1)]; };
  ip(1) = 1;
  ip(2) = settings.method == 20 ? 0 : settings.method == 21 ? 2 : 3;  // ordering
  ip(3) = settings.threads;
  ip(8) = 9;
  ip(10) = 8;
  ip(11) = 1;
  ip(13) = 1;
  ip(18) = -1;
  ip(19) = -1;
  ip(21) = 21;
  return iparm;
}

// rhs and sol hold nrhs = rhs.size() / n columns of n values, pev n values.
// The matrix and rhs are unchanged; sol gets the solutions, pev(i) the
// diagonal element i of the inverse. Progress lines go to the listing
// (standard output) when the print level is positive; line_count grows by
// the lines the run counts.
// A failure of any phase prints "The following ERROR was detected: " with
// the error code and ends the run with exit code 16.
PardisoOutcome pardiso_solve(const CsrUpperView& matrix, std::span<const double> rhs,
                             std::span<double> sol, std::span<double> pev,
                             const PardisoSettings& settings, std::int32_t& line_count);

}  // namespace zav::solve
