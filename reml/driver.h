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
// A linear model keeps its best round (the lowest criterion). A round whose
// criterion lies clearly above it (kCriterionRounding) is a failed step:
// families x1 and x4 then take the next shorter step from the best round's
// parameters with its derivatives (x1 further toward EM, past the pure EM
// step that step halved; x4 the step halved), listed under the summary row;
// the convergence tests are not made on such a round, and when no shorter
// step is left the iteration stops as without an acceptable step. The EM
// families go on as they are. A criterion that is not a finite number in
// round 1 ends the run (exit 16) naming it and its terms.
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
// of the round (for EM formed then) is below a bound: for the AI methods'
// update norm kAiStepDecrementBound, for both EM families kEmDecrementBound.
// -2 log L is then within about half of it of the optimum, EM's estimates
// within about 5e-6 relative of it (at 1e-6 Tervik's stopped 1e-4 from it,
// Kelden's 1.5e-4). Otherwise the iteration goes on (a listing line says so
// once): a small step says little where a variance is small or the step was
// shortened.
inline constexpr double kAiStepDecrementBound = 1e-6;
inline constexpr double kEmDecrementBound = 3e-10;

// stalled: the update found no acceptable step and kept the parameters, so
// every further round would repeat the last one.
enum class DriverEnd { converged, round_limit, stop_file, stalled };

DriverEnd REML_DRIVER(ZavaiState& st, std::int32_t max_round, std::int32_t& iround,
                      std::int32_t& glmm_round);

// After the iteration of a linear model whose last round lay clearly above
// the best one: the parameters that the best round started from, evaluated
// once more without prints (so that the solutions, the inverse and the
// information of the end of the run are theirs), its criterion and
// measures, and the files of the round (LEVAL cut back to its record, which
// holds these parameters), with a note on the listing and in the run log.
// Returns true when it kept the best round.
bool KEEP_BEST_ROUND(ZavaiState& st);

// SET_EQ_RESTRICTIONS on the dense store.
void restrict_equations(ZavaiState& st, modelinfo::RestrictionStep step);

}  // namespace zav::reml
