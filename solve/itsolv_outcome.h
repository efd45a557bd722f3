// What an ITSOLV method leaves for the run. A method that could not start
// (no red-black ordering, a diagonal element that is not positive, ...)
// ends the run with the cause in the model's terms. An iterate is judged by
// its relative residual ||b - Cx||/||b|| on the unit-diagonal scale
// (D^-1/2 (b - Cx) against D^-1/2 b, D the diagonal of C, so that the
// equations of traits in other units count alike): one that is not finite,
// or, from a method that did not converge, one no better than the start,
// ends the run; the others are written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/run/run_services.h"
#include "solve/sparse_system.h"

namespace zav::solve {

// The effect and level of an equation, where the set-up knows them (empty
// otherwise).
using EquationName = std::function<std::string(std::int64_t equation)>;

// ||D^-1/2 (b - Cx)||/||D^-1/2 b|| of the compressed upper-triangle rows
// of eq (each pair stored once) at x = sol; the numerator alone when b is
// 0. The norms are scaled, so that a diverged iterate of 1e200 shows its
// residual.
double relative_residual(const SparseSystem& eq);
// b - Cx at x = sol, as relative_residual forms it.
std::vector<double> residual_vector(const SparseSystem& eq);

// Estimates [low, high] of the extreme eigenvalues of the scaled equations
// D^-1/2 C D^-1/2 (D the diagonal of C, so that the scaled diagonal is 1
// and free of the units of the equations).
struct Spectrum {
  bool known = false;
  double low = 0, high = 0;
  // The lowest Ritz value as found, before the dependencies are set aside.
  double lowest = 0;
};

// A Ritz value lies inside the spectrum: one below -1e-8 of the largest
// (far beyond the rounding of the steps) proves a negative eigenvalue.
bool proves_indefinite(const Spectrum& sp);

// The extreme Ritz values of `steps` Lanczos steps on the scaled equations
// from a fixed start that is not special to any model: unlike the Krylov
// space of b, in which an iteration may meet a nearly dependent set of
// equations only late, they find an isolated small eigenvalue within a few
// dozen steps.
Spectrum probe_spectrum(const SparseSystem& eq, std::int32_t steps);

// How far an iterate x may be from the solution, from its residual r = b -
// Cx and the spectrum estimate sp, on the unit-diagonal scale (A = D^-1/2 C
// D^-1/2, the norms of D^1/2 (x - x*) and D^1/2 x, free of the units of
// the equations): the condition estimate high/low, and the error estimate
// of x - x* = D^-1/2 A^-1 D^-1/2 r. Conjugate gradients on A z = D^-1/2 r
// from z = 0 give a norm ||z_k|| that grows towards ||A^-1 D^-1/2 r|| step
// by step, a lower bound of the distance; the estimate is ||z_k|| +
// ||s_k||/low, s_k the residual of z_k, an upper bound where low is at or
// below the smallest eigenvalue (the Ritz values lie above it). As the
// estimate may lie below the distance (on the examples 0.1 to 0.85 of the
// Euclidean one), one above 1e-4 says that the solutions may be inaccurate
// however small the residual.
struct IterateAccuracy {
  double residual = 0;   // ||D^-1/2 r||/||D^-1/2 b|| (the numerator when b is 0)
  double condition = 0;  // high/low; +Infinity when low is not above 0
  double estimate = 0;   // relative error estimate; +Infinity likewise
  double lower = 0;      // ||z_k||, relative: a lower bound of the distance
  bool known = false;    // condition and estimate made
};
inline constexpr double kInaccurateEstimate = 1e-4;
IterateAccuracy iterate_accuracy(const SparseSystem& eq, const double* r, const Spectrum& sp);

struct ItsolvCall {
  std::int32_t method = 1;      // 1..7
  std::string_view name;        // JCG, ...
  std::int32_t status = 0;      // IER of the method
  std::int32_t iterations = 0;  // IPARM(1) on return
  double cme = 0;               // RPARM(2) on return
  bool qtl_round = false;       // a re-solve of the QTL iteration
};

// The method iterated: it converged (status 0) or ran out of iterations
// (10m+3, also when a stopping value that is not a number ended it).
inline bool itsolv_iterated(const ItsolvCall& c) {
  return c.status == 0 || c.status == 10 * c.method + 3;
}

// For a method that did not iterate: ends the run (exit 16), naming the
// cause; the equation of a diagonal element that is not positive is looked
// up in eq and named by `name`.
[[noreturn]] void itsolv_cannot_start(RunContext& run, const ItsolvCall& c, const SparseSystem& eq,
                                      const EquationName& name);

// Ends the run (exit 16) when the iterate is not finite, when its method
// broke down (a stopping test that is not finite: a norm of the iterate or
// of its residual overflowed) or when a method that did not converge left
// it no better than `start`, the relative residual of the starting
// iterate; returns otherwise.
void check_iterate(RunContext& run, const ItsolvCall& c, double start, double residual,
                   bool broke_down);

// "relative residual (unit diagonal) ||b - Cx||/||b|| X" and, when given,
// ", Y at the start".
std::string residual_text(double residual, std::optional<double> start = std::nullopt);

}  // namespace zav::solve
