// The start of a sampling round and the stops inside it.
//
// keep_round_start is called at the start of every round of a chain of
// analysis type 2 or above; end_of_round when the round is complete. A stop
// inside a round goes through round_stop: after at least one completed round
// of the run it takes the chain back to the start of the failed round and
// writes the files of the rounds completed before (everything the end of
// the run writes for analysis types up to 4, the restart files above), so
// that the chain can go on from there; then it ends the run with the stop's
// exit code. Outside a round, or in the first round, it only stops.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/array1.h"
#include "gibbs/qorn_state.h"

namespace zav::gibbs {

void keep_round_start(QornState& st, std::int32_t round);
void end_of_round(QornState& st);

[[noreturn]] void round_stop(QornState& st, int code);
// " ", "QORN terminates." and round_stop with exit code 16.
[[noreturn]] void round_terminates(QornState& st);

// A^-1 of the leading n x n block of a, as dense::MAT_INV_DF gives it; a
// singular matrix is reported as that routine reports it, with the name of
// what was inverted, and stops through round_stop.
Array2<double> round_inverse(QornState& st, const Array2<double>& a, std::string_view what);

// random::GEN_TRUNC_NORMAL on the combined generator of the run; bounds out of
// order or a variance that is not positive are reported as that routine
// reports them and stop through round_stop.
double round_trunc_normal(QornState& st, random::CombinedGenerator& gen, random::NormalKept& kept,
                          double a, double b, double mean, double var);

}  // namespace zav::gibbs
