// The model description of ZAV1.
//
// COMPLETE_MODEL ends the interpretation of the model: it completes the
// trait records (trait types 5 to 8, the cure and mixture partners, the
// mixture regressions, the weight names) and sets the GLMM iteration
// defaults. Call once, after ZAVINT and GLMM_SPEC_CHECK.
//
// MODEL_SUMMARY lists the completed model on standard output: a summary row
// per trait, then each trait's model equation in five aligned rows.
#pragma once

#include "common/run/run_services.h"
#include "prep/directives/info.h"
#include "prep/directives/values.h"
#include "prep/model/model_state.h"

namespace zav::prep {

void COMPLETE_MODEL(const DirectiveInfo& dir, ModelState& st, DirectiveValues& dv);
void MODEL_SUMMARY(RunContext& run, const DirectiveInfo& dir, const ModelState& st);

}  // namespace zav::prep
