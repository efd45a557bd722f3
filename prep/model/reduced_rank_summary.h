// The listing of what the model description leaves out about the random
// effects and the residual: the trait blocks of a $REDUCE section, the
// residual covariances that do not exist and the structure of every
// (co)variance matrix with its contribution table. Switches scaling off
// (dv.ISCALE = 0) for reduced-rank models. Call once, right after
// MODEL_SUMMARY.
#pragma once

#include "common/run/run_services.h"
#include "prep/directives/info.h"
#include "prep/directives/values.h"
#include "prep/model/model_state.h"

namespace zav::prep {

void REDUCED_RANK_SUMMARY(RunContext& run, const DirectiveInfo& dir, const ModelState& st,
                          DirectiveValues& dv);

}  // namespace zav::prep
