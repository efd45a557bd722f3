// The rule by which every factorisation of the mixed-model equations (SPFAC,
// SNLDL and the dense path of ZAVAI) decides that an equation is linearly
// dependent on the equations before it. One rule, so that the rank, the
// solution and the log-determinant do not depend on the solver.
//
// g is the equation's diagonal in the matrix as given, p its pivot after the
// updates from the equations before it. The pivot is accepted when g > tau
// and p > rho g (a NaN rejects). The reduced pivot of a dependent equation is
// what rounding leaves of its diagonal, far below rho = 1e-10 of it; the
// pivots of equations that are ill-conditioned but not dependent (such as the
// two traits of an animal at a genetic correlation near 1) lie above it, and
// a larger tolerance would take them as dependent and change the criterion.
#pragma once

#include <cmath>

namespace zav::sparse {

inline constexpr double kAbsolutePivot = static_cast<double>(1e-8f);  // 9.99999993922529e-9
inline constexpr double kDependentPivot = 1e-10;

inline bool pivot_accepted(double g, double p, double tau = kAbsolutePivot,
                           double rho = kDependentPivot) {
  return g > tau && p > rho * g;
}

// A rejected pivot below -(tau + 1e-7 |g|) is negative beyond what rounding
// leaves: no positive semi-definite matrix has one.
inline constexpr double kNegativePivot = 1e-7;

inline bool pivot_negative(double g, double p, double tau = kAbsolutePivot) {
  return p < -(tau + kNegativePivot * std::fabs(g));
}

}  // namespace zav::sparse
