// The model statistics listing of ZAV1, after the recoding pass: the
// levels of every absorbed and fixed effect, the regressions with the
// levels of their nesting effect, the random factors by variance structure
// with their equations and log-determinants, the residual groups and the
// sequential binary traits; at test-print level 2 and above the codes of
// the first 100 levels of every effect and animals of every pedigree.
//
// It also decides:
// - a model without any effect under REML method 1 (average information)
//   runs EM-REML: IMETHOD becomes 2, and MODINF carries it;
// - a mixture model with more than two residual groups ends the run
//   (RUN_LOG, exit 16);
// - the residual without groups gets hetgr_n_obs(1) = records written.
#pragma once

#include "prep/zav1_state.h"

namespace zav::prep {

void MODEL_STATISTICS(Zav1State& st);

}  // namespace zav::prep
