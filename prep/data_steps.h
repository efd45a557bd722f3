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

#include "prep/data/data_stage.h"
#include "prep/zav1_state.h"

namespace zav::prep::data {

void UNCOMPRESS_INPUTS(Zav1State& st);
void AFTER_MODEL_INTERPRETATION(Zav1State& st);
// The DataStage is st.data.
void RUN_DATA_STEPS(Zav1State& st);

}  // namespace zav::prep::data
