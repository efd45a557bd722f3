// Starting (co)variance matrices on the boundary of the parameter space
// within the rounding of their digits: a PAROUT written with 8 significant
// digits from estimates at a singular optimum can have a smallest
// eigenvalue a little below zero, and a start at a correlation of exactly
// +-1 is singular; neither can start the iteration (its criterion is not
// finite there). Such a matrix is bent into the parameter space, with a
// note: the eigenvalues of its correlation form below the rounding level
// kStartRounding ||C||_F are raised to that level. A matrix whose smallest
// eigenvalue lies further below zero is left to the test of the starting
// values, which refuses it.
#pragma once

#include "reml/zavai_state.h"

namespace zav::reml {

// Two units of the 8th significant digit of the elements of PAROUT.
inline constexpr double kStartRounding = 1e-8;

// Every random-effect matrix and every residual-group matrix of order two
// or more without restricted or non-existent elements; returns the number
// of matrices bent.
std::int32_t bend_starting_matrices(ZavaiState& st);

}  // namespace zav::reml
