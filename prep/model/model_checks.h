// Checks of ZAV1's main flow around the model interpretation: the pedigree
// files named on $VAR_STR lines must hold four columns, and after ZAVINT
// the PGMIX methods, the trait-deviation request, the GLMM specifications
// and the censored traits are checked. Each failure goes to the run log and
// ends the run with exit code 16.
#pragma once

#include "common/run/run_services.h"
#include "prep/directives/info.h"
#include "prep/directives/values.h"
#include "prep/model/model_state.h"

namespace zav::prep {

// Unit 20 reads the first line (or the first four integers) of every
// pedigree file of a "PED", "PGMIX", "PGMIX_S" or "PGMIX_R" structure.
void PEDIGREE_FILE_CHECK(RunContext& run, const DirectiveInfo& dir);

// PGMIX methods, TD/PTD request, GLMM specifications, censored traits.
// Sets dv.TD_PTD_PEDIGREE and the censoring components of MODEL.
void MODEL_CHECKS(RunContext& run, const DirectiveInfo& dir, DirectiveValues& dv, ModelState& st);

}  // namespace zav::prep
