// PREPARE_OLDSOL: the old solutions of an earlier run, given in $OLDSOL as
// starting values for the solvers, carried over into the work file oldsol
// with the level numbers (or recoded IDs) of this run.
//
// Input, the user's file on unit 2, list-directed: a first line of four
// integers (two values carried over, NI and NR), then records of NI
// integers and NR reals. Field 1 of a record is its class: 2 a fixed class
// level (field 2 the trait, field 4 the effect), 3 a level of a random
// effect whose levels are codes, 4 an ID of a random effect (field 4 the
// effect), 5 skipped, any other passes unchanged. Field 5 is the code or ID
// of the data; field 7 gets the current level or recoded ID. A code or ID
// that the data do not have takes a row of its tree (count 0, no level),
// makes the record "not used", and nothing is written for it.
//
// Output, oldsol on unit 58 (unformatted sequential): a header record (the
// two values, NI, NR, NI-4 zero integers, NR zero 8-byte reals), then one
// record of NI integers and NR 8-byte reals per used old solution, in input
// order. The listing shows the records read and those not used.
//
// Checks: a first line that does not hold four integers, NI below 7 or NR
// below 0, a record cut short by the end of the file, a value that does not
// read, a real that is NaN or infinite, and a trait, effect or random-effect
// number outside the model end the run with a message naming the file and
// the record (exit 16). A full code table is grown, never taken for a code
// that was found.
#pragma once

#include <cstdint>

#include "common/fio/work_units.h"
#include "prep/zav1_state.h"

namespace zav::prep {

// status is set to 0 (failures end the run).
void PREPARE_OLDSOL(Zav1State& st, std::int32_t& status);

}  // namespace zav::prep
