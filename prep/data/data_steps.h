// The steps of ZAV1's main flow that belong to the data passes, called in
// order from the main routine:
//   UNCOMPRESS_INPUTS        after the directive file (compressed inputs)
//   AFTER_MODEL_INTERPRETATION  right after the model interpretation
//   RUN_DATA_STEPS           after the model listings: restrictions, work
//                            arrays, first pass, residual groups, priors,
//                            inverses, data summary, random-factor levels,
//                            equation numbering and the recoding pass, each
//                            followed by its timing line.
#pragma once

#include "prep/data/data_pass_state.h"
#include "prep/data/prior_reader.h"
#include "prep/data/random_phase.h"
#include "prep/data/work_arrays.h"
#include "prep/zav1_state.h"

namespace zav::prep::data {

// What the data steps keep for the writer of the work files.
struct DataStage {
  WorkArrays work;
  DataPassState pass;
  EquationCounts equations;
  PriorTotals priors;
};

void UNCOMPRESS_INPUTS(Zav1State& st);
void AFTER_MODEL_INTERPRETATION(Zav1State& st);
void RUN_DATA_STEPS(Zav1State& st, DataStage& ds);

}  // namespace zav::prep::data
