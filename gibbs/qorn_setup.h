// Start-up and set-up of QORN, in the fixed order of the program: work
// files, model information, page header, restart decision, option lines,
// equation counts and groups, the arrays of the chain, the initial inverse
// (co)variance matrices (from the model information, or from r_parm on a
// restart), records to predict, old solutions, the records in memory, the
// first imputation of missing traits and the per-round files.
//
// Trait type codes 1 to 5, 7 and 8 are sampled; a GLMM trait (code 6) ends
// the run with a message (exit 16).
#pragma once

#include <cstdint>

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

// OPENWORK: status 0 when the four work files are open; 1 after one
// "File ... not found" line per missing file (nothing opened then).
void OPENWORK(std::int32_t& status);

void QORN_SETUP(QornState& st);

}  // namespace zav::gibbs
