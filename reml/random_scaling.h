// Dense random-effect equations on the scale of their covariance matrix.
//
// The derivatives of -2 log L by a random factor's matrix G are
// q G^-1 - G^-1 S G^-1, S the sums of the inverse's blocks and of the
// solutions' products. When the correlation form of G is near singular,
// its two terms are far larger than their difference (1e9 against 1 where
// the smallest eigenvalue of the correlation form is 1e-7), and the
// rounding of S alone, a few units in its last digit, decides the
// derivatives and the AI step, which then differ between solvers and
// thread counts. Such a factor's equations are solved and inverted for the
// effects L^-1 u of each level (G = L L'), whose prior matrix is the
// identity: the sums on that scale, S* = L^-1 S L^-T, keep the digits the
// derivatives L^-T (q I - S*) L^-1 need. The solutions and the inverse are
// taken back to the original scale for every other use.
#pragma once

#include "reml/zavai_state.h"

namespace zav::reml {

// The correlation form of G is near singular, so that the derivatives are
// taken on the scale of G, when its smallest eigenvalue lies below this
// times its largest (the rounding of S is then raised by the square of
// their ratio, 1e8 or more, in the derivatives).
inline constexpr double kScaledBelow = 1e-4;

// The factors this round scales: a dense solve, a matrix of two or more
// rows whose correlation form is near singular, no element of it
// restricted to zero and no equation of the factor restricted or
// dependent. Empty otherwise, and then nothing below changes anything.
void plan_random_scaling(ZavaiState& st);

// The equations and right-hand sides on the scale of G (before the
// factorisation); after the solve the solutions back on the original
// scale, the ones on the scale of G kept, the right-hand sides restored.
void scale_equations(ZavaiState& st);
void unscale_solutions(ZavaiState& st);

// log det C of the original equations less log det C of the scaled ones.
double scaled_log_determinant_shift(const ZavaiState& st);

// After the inversion: the sums S* from the scaled inverse and solutions,
// then the inverse back on the original scale.
void unscale_inverse(ZavaiState& st);

// The derivatives L^-T (q I - S*) L^-1 of a scaled factor into GRAD from
// off + 1 (off-diagonal elements twice), and S = L S* L' into FDWK.
void scaled_gradient(ZavaiState& st, const ScaledFactor& f, std::int32_t off, std::int32_t q);

}  // namespace zav::reml
