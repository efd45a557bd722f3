// REML_DRIVER: the rounds of the REML iteration, once for a linear model
// or once per outer round of a generalised model. Each round sets up the
// MME of the current parameters, factorises, solves and inverts them, forms
// the criterion -2 log L + constant, the derivatives and the information
// the method needs, updates THETA, and (linear model) writes the LEVAL
// record, the summary row, PAROUT and Latest_parm; it returns after the
// first stopping test that holds (convergence, the round limit, or a file
// STOP in the working directory), or after a round whose update found no
// acceptable step (listing line and run-log warning).
//
// glmm_round is -1 for a linear model (left as it is); in a generalised
// model it counts the outer rounds, advanced by one on entry. There only
// the last row of each call is listed, and the iteration stops on the
// gradient or the update norm for every method; with every parameter
// restricted it stops after its first round, as nothing can move.
#pragma once

#include <cstdint>

#include "reml/zavai_state.h"

namespace zav::reml {

// The stopping tests of a linear model: AI methods on ||Gradient|| (each
// derivative times its standard error) or |CONVH|; every method on the
// update norm with each step relative to its parameter's scale (sqrt of
// the product of the two traits' summed variances), below CRIT_UPDATE.
// An EM method stops on its own test (Kelden's also on g' EMI^-1 g), and
// any method on the update norm, only when the Newton decrement g' AI^-1 g
// of the round (for EM formed then) is below kEmDecrementBound: -2 log L is
// then within about half of it of the optimum. Otherwise the iteration
// goes on (a listing line says so once): a small step says little where a
// variance is small or the step was shortened.
inline constexpr double kEmDecrementBound = 1e-6;

// stalled: the update found no acceptable step and kept the parameters, so
// every further round would repeat the last one.
enum class DriverEnd { converged, round_limit, stop_file, stalled };

DriverEnd REML_DRIVER(ZavaiState& st, std::int32_t max_round, std::int32_t& iround,
                      std::int32_t& glmm_round);

// SET_EQ_RESTRICTIONS on the dense store.
void restrict_equations(ZavaiState& st, modelinfo::RestrictionStep step);

}  // namespace zav::reml
