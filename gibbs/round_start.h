// The start of a sampling round and the stops inside it.
//
// The chain driver registers the stop work of the run once with the
// package's stop path (stop_run), before the first round, so that every
// stop of the chain goes through it, whatever its cause. keep_round_start
// is called at the start of every round of a chain of analysis type 2 or
// above (for types above 5 by the model-selection chain, before the move
// of the round is drawn, so that the move belongs to the round);
// end_of_round when the round is complete. After at least one completed
// round of the run, a stop inside a round takes the
// chain back to the start of the failed round (ChainValues and the drawn
// parts of the records, copied whole, and the per-round files cut back to
// their size then) and writes the files of the rounds completed before
// (everything the end of the run writes for analysis types up to 4, the
// restart files above), so that the chain can go on from there. Outside a
// round, or in the first round, nothing is taken back. Once the end of the
// chain has begun to write its result files, the stop says on the listing
// and in the run log which of them are complete.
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
