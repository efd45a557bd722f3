// Trait deviations (TD) and progeny trait deviations (PTD) of the levels of
// one random effect, from the current sample of the solutions.
//
// TD of a subject, per trait: the mean over its own records with the trait
// observed of the record's residual, plus the subject's own solution. PTD
// of a parent: the mean over its progeny, weighted by the progeny's record
// weight matrices (times 2/3 when one parent is unknown), of twice the
// progeny's TD minus the solution of the progeny's other parent (0 when
// that parent is unknown). PTD adds both to running sums per subject and
// trait at every stored round and, every `interval` rounds, writes the
// running PTD sums of the parents with more than the minimum number of
// progeny to the file "PTD" followed by the round number.
#pragma once

#include <cstdint>

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

// The subject records of the trait-deviation effect (before the records
// are loaded, which count N_TD).
void TD_ALLOC(QornState& st);

void PTD(QornState& st, std::int32_t round, std::int32_t type, std::int32_t& status);

}  // namespace zav::gibbs
