// The check that equations a factorisation took as dependent are dependent:
// the solution without them must satisfy their rows to the accuracy of the
// solution itself. A row's measures are its componentwise backward error
// |b_i - (A x)_i| / (sum_j |a_ij x_j| + |b_i|) and its residual on the
// unit-diagonal scale against the largest solution on that scale; neither
// depends on the units of the equations.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "common/run/run_context.h"

namespace zav::dense {

// The rounding level of a stable solve of order n, sqrt(n) eps but at least
// 64 eps, and the factor above it that a zeroed row may reach. Zeroing an
// equation whose row is then left with backward error w moves the solution
// by about w / q, q the equation's pivot relative to its diagonal, where
// rounding at the level moves a solve that keeps the equation by the level
// / q: a row within 10 times the level keeps the solution within 10 times
// what rounding does to it. The rows of true dependencies of mixed-model
// equations stay below that (at most 1.2 times the level on every model of
// the tests); an equation nearly but not exactly dependent, whose pivot
// stands above rounding, leaves more in its row (some 5e-11 at q = 1e-10,
// where the solution of the others is wrong in its first digit). Pivots
// within a few tens of the rounding level cannot be told from dependent
// ones by any test at double precision.
inline double rounding_level(std::int64_t n) {
  return std::max(64.0, std::sqrt(static_cast<double>(n))) * std::numeric_limits<double>::epsilon();
}
inline constexpr double kDependentRows = 10;
inline double dependent_row_limit(std::int64_t n) {
  return kDependentRows * rounding_level(n);
}

// The backward error of one row from its residual r = b_i - sum a_ij x_j
// and its scale |b_i| + sum |a_ij x_j|: 0 for an exact row, infinite for a
// residual without a scale.
inline double row_backward_error(double residual, double scale) {
  if (residual == 0.0) return 0.0;
  if (scale == 0.0) return std::numeric_limits<double>::infinity();
  return std::fabs(residual) / scale;
}

struct UnsatisfiedRows {
  std::vector<std::int32_t> rows;  // the rows of `check` above the bound, ascending
  double worst = 0;                // the largest backward error among them
};

// y = A x and size = |A||x| (when not null), A symmetric with its upper
// triangle in compressed rows (IA: n + 1 row starts from 1, JA the 1-based
// columns, A the values; all spans from 0).
void upper_product(std::int32_t n, std::span<const std::int32_t> ia,
                   std::span<const std::int32_t> ja, std::span<const double> a,
                   std::span<const double> x, std::vector<double>& y, std::vector<double>* size);

// Rows `check` (1-based, ascending) of A x = b, A as in upper_product, whose
// backward error, or whose residual on the unit-diagonal scale D^-1/2 r
// against the largest of D^1/2 x, exceeds kDependentRows times the
// rounding level. The second measure tells what zeroing the equation did
// to the solutions where the terms of its row cancel (a pivot far below
// its diagonal, such as 1e-12 of it): the row's scale |A||x| then stands
// far above the solutions' and its backward error hides a residual that
// moves them by their own size.
UnsatisfiedRows unsatisfied_rows(std::int32_t n, std::span<const std::int32_t> ia,
                                 std::span<const std::int32_t> ja, std::span<const double> a,
                                 std::span<const double> x, std::span<const double> b,
                                 std::span<const std::int32_t> check);

// Ends the run with exit 16 when rows of `check` fail: the first lines name
// the solver and the equations (by `name`, at most 5 of them, "equation N"
// when the name is empty), the last the methods that solve them.
void stop_on_unsatisfied_rows(RunContext& run, std::string_view solver,
                              const UnsatisfiedRows& failed,
                              const std::function<std::string(std::int64_t)>& name,
                              std::string_view methods);

}  // namespace zav::dense
