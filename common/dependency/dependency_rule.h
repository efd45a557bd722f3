// The rule by which every factorisation of the mixed-model equations (SPFAC,
// SNLDL, the fixed block of ZAV5 and the dense path of ZAVAI) decides that an
// equation is linearly dependent on the equations before it. One rule, so
// that the rank, the solution and the log-determinant do not depend on the
// solver.
//
// g is the equation's diagonal in the matrix as given, p its pivot after the
// updates from the equations before it, s the equation's scale. The pivot is
// accepted when g > tau s and p > rho g (a NaN rejects). The reduced pivot of
// a dependent equation is what rounding leaves of its diagonal, far below
// rho = 1e-10 of it; the pivots of equations that are ill-conditioned but not
// dependent (such as the two traits of an animal at a genetic correlation
// near 1) lie above it, and a larger tolerance would take them as dependent
// and change the criterion.
//
// Both tests are read on the equations scaled to a unit diagonal: the
// programs give every equation its own diagonal as its scale
// (pivot_scales), so the rank depends neither on the units of a trait nor
// on those of one level of an effect (a covariable nested within a fixed
// effect whose levels are recorded in other units). The absolute test then
// rejects only an equation without a positive diagonal. The packages alone
// (no scales given) keep s = 1.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace zav::sparse {

inline constexpr double kAbsolutePivot = static_cast<double>(1e-8f);  // 9.99999993922529e-9
inline constexpr double kDependentPivot = 1e-10;

inline bool pivot_accepted(double g, double p, double tau = kAbsolutePivot,
                           double rho = kDependentPivot, double scale = 1.0) {
  return g > tau * scale && p > rho * g;
}

// A rejected pivot below -(tau s + 1e-7 |g|) is negative beyond what rounding
// leaves: no positive semi-definite matrix has one.
inline constexpr double kNegativePivot = 1e-7;

inline bool pivot_negative(double g, double p, double tau = kAbsolutePivot, double scale = 1.0) {
  return p < -(tau * scale + kNegativePivot * std::fabs(g));
}

// The scale of every equation: its own diagonal (diag[i] of equation
// i + 1) when finite and positive, else 1, so that the rule rejects an
// equation without a positive diagonal whatever the scale.
inline std::vector<double> pivot_scales(std::span<const double> diag) {
  std::vector<double> scale(diag.size(), 1.0);
  for (std::size_t i = 0; i < diag.size(); ++i)
    if (std::isfinite(diag[i]) && diag[i] > 0.0) scale[i] = diag[i];
  return scale;
}

// What a program hands its solvers: the scales of the equations whose
// diagonals are given (diag[i] of equation i + 1). Empty: 1 for all.
using PivotScales = std::function<std::vector<double>(std::span<const double> diag)>;

// The diagonals of a symmetric matrix with its upper triangle in compressed
// rows (IA from 1, 1-based columns; spans from 0), 0 where a row stores
// none.
inline std::vector<double> csr_diagonal(std::int32_t n, std::span<const std::int32_t> ia,
                                        std::span<const std::int32_t> ja,
                                        std::span<const double> a) {
  std::vector<double> d(static_cast<std::size_t>(n > 0 ? n : 0), 0.0);
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int64_t k = ia[i - 1]; k < ia[i]; ++k)
      if (ja[static_cast<std::size_t>(k - 1)] == i) d[static_cast<std::size_t>(i - 1)] = a[k - 1];
  return d;
}

}  // namespace zav::sparse
