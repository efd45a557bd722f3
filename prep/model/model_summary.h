// The model description listing of ZAV1 on standard output: a summary row
// per trait, then each trait's model equation in five aligned rows. While it
// walks the traits it completes the records: trait types 5 to 8, the cure and
// mixture partners, the weight names and the GLMM iteration defaults. Call
// once, after ZAVINT and GLMM_SPEC_CHECK.
#pragma once

#include "common/run_services.h"
#include "prep/directives/info.h"
#include "prep/directives/values.h"
#include "prep/model/model_state.h"

namespace zav::prep {

void MODEL_SUMMARY(RunContext& run, const DirectiveInfo& dir, ModelState& st, DirectiveValues& dv);

}  // namespace zav::prep
