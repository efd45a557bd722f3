// Random-factor phase of ZAV1 and the numbering of the equations.
//
// RANDOM_FACTOR_PHASE turns the codes of every random factor into levels and
// builds what its variance structure needs, in five passes over the factors:
//   1  the pedigrees of the PED and PGMIX factors are read
//   2  the user-supplied and genomic matrices (COR, DOM, ABS_QTL, GREL) are
//      checked; the other factors' levels are numbered in ascending code
//      order
//   3  the pedigrees are completed and inverted (AINV, AINV_RAM); a PGMIX
//      factor then gets its single-step inverse (HINV)
//   4  the user-supplied and genomic matrices are recoded (COR, DOM, IBD,
//      GINV)
//   5  level counts: random-regression levels of a one-level I or SNP
//      factor, those of a DOM factor's associated factor, the COR and GREL
//      levels again
// and lays out the equation offsets of the random factors.
//
// NUMBER_EQUATIONS numbers the fixed class levels and lays out the
// equations: overall regressions, regressions nested within fixed effects,
// fixed class levels, then the random factors (NBEGF, NBEGREG, NBEGRA,
// NBEGRAT, NLEV).
#pragma once

#include <cstdint>

#include "common/run/run_services.h"
#include "common/run/step_timing.h"
#include "prep/core/equation_counts.h"
#include "prep/core/model_dims.h"
#include "prep/core/work_arrays.h"
#include "prep/model/model_state.h"
#include "prep/pedigree/pedigree_run.h"

namespace zav::prep::data {

// False, after a message in the run log for each such factor, when a random
// factor has a structure type that this version does not prepare.
bool structures_prepared(RunContext& run, const ModelState& ms);

// Writes the phase's timing lines on `timer` (clock 1; the single-step
// structure times its steps on clock 2), with the settings `ped`.
void RANDOM_FACTOR_PHASE(RunContext& run, StepTimer& timer, ModelState& ms, WorkArrays& w,
                         ModelDims& dims, EquationCounts& eq,
                         const pedigree::PedigreeSettings& ped = {});

void NUMBER_EQUATIONS(RunContext& run, ModelState& ms, WorkArrays& w, ModelDims& dims,
                      EquationCounts& eq);

}  // namespace zav::prep::data
