// The start of a sampling round and the stops inside it.
//
// The chain driver registers the stop work of the run once with the
// package's stop path (stop_run), before the first round, so that every
// stop of the chain goes through it, whatever its cause. keep_round_start
// is called at the start of every round (for types above 5 by the
// model-selection chain, before the move of the round is drawn, so that the
// move belongs to the round); end_of_round when the round is complete. A
// stop inside a round cuts the per-round files (gib.samples, py, the sample
// files, mix_pi, threshold, rjinfo) back to their size at its start, so
// that they hold the completed rounds. After at least one completed round
// of a chain of analysis type 2 or above, it also takes the chain back to
// the start of the failed round (ChainValues and the drawn parts of the
// records, copied whole) and writes the files of the rounds completed
// before (everything the end of the run writes; the restart files of the
// model's chain for type 5), so that the chain can go on from there.
// Outside a round nothing is taken back. Once the end of the chain has
// begun to write its result files, the stop says on the listing and in the
// run log which of them are complete and which could not be written.
#pragma once

#include <cstdint>

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

void register_stop_work(QornState& st);

// True when it starts round `round`; false when that round is already under
// way (the model-selection chain started it), so that its end is left to
// the caller that started it.
bool keep_round_start(QornState& st, std::int32_t round);
void end_of_round(QornState& st);

}  // namespace zav::gibbs
