// Starting (co)variance matrices on the boundary of the parameter space
// within the rounding of their digits: a PAROUT written with 8 significant
// digits from estimates at a singular optimum can have a smallest
// eigenvalue a little below zero or above it, and a start at a correlation
// of +-1 is singular; from neither can the iteration leave the boundary.
// Such a matrix is bent into the parameter space, with a note: when the
// smallest eigenvalue of its correlation form C lies between
// -kStartRounding ||C||_F and kSingularAbove ||C||_F, the eigenvalues below
// kBendFraction times the largest are raised to it and C is taken back to
// a unit diagonal. A
// matrix whose smallest eigenvalue lies further below zero is left to the
// test of the starting values, which refuses it.
#pragma once

#include "reml/zavai_state.h"

namespace zav::reml {

// Two units of the 8th significant digit of the elements of PAROUT.
inline constexpr double kStartRounding = 1e-8;
// Above zero a matrix is taken as singular within its digits up to this
// level: a correlation of 1 - 1e-9 or nearer.
inline constexpr double kSingularAbove = 1e-9;
// The smallest eigenvalue of a bent correlation form relative to its
// largest: correlations of about 0.98 in a matrix of order two.
inline constexpr double kBendFraction = 1e-1;

// Every random-effect matrix and every residual-group matrix of order two
// or more without restricted or non-existent elements; returns the number
// of matrices bent.
std::int32_t bend_starting_matrices(ZavaiState& st);

// A trial of the update: every random-effect matrix of THETA as above whose
// correlation form has its smallest eigenvalue below kSingularAbove ||C||_F,
// below zero too, and whose variances are positive, is bent so in THETA;
// returns true when one was.
bool bend_trial_matrices(ZavaiState& st);

}  // namespace zav::reml
