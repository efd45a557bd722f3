// Random-factor phase of ZAV1 and the numbering of the equations.
//
// RANDOM_FACTOR_PHASE numbers the levels of every random factor in
// ascending code order (structure types "I" and "SNP"; a factor with one
// level and random regressions gets the regression levels 1..n), checks and
// recodes the user-supplied and genomic matrices (COR, DOM, ABS_QTL, GREL)
// and lays out the equation offsets of the random factors. Factors whose
// structures need a pedigree (PED, PGMIX) are not handled by this version:
// the run ends with a message naming the factor and exit status 16.
//
// NUMBER_EQUATIONS numbers the fixed class levels and lays out the
// equations: overall regressions, regressions nested within fixed effects,
// fixed class levels, then the random factors (NBEGF, NBEGREG, NBEGRA,
// NBEGRAT, NLEV).
#pragma once

#include <cstdint>

#include "common/run_services.h"
#include "common/step_timing.h"
#include "prep/data/work_arrays.h"
#include "prep/model/model_state.h"
#include "prep/model_dims.h"

namespace zav::prep::data {

// Counts of the equation numbering.
struct EquationCounts {
  std::int32_t n_covariables = 0;   // sum of n_reg
  std::int32_t n_fixed_reg = 0;     // R: regression equations outside the random factors
  std::int32_t n_fixed_levels = 0;  // F: fixed class levels with equations
  std::int32_t n_fixed_eq = 0;      // R + F
  std::int32_t n_random_eq = 0;     // G
  std::int32_t n_ids = 0;           // IDs of the last pedigree factor (none here)
};

// False, after a message in the run log for each such factor, when a random
// factor has a structure type that this version does not prepare.
bool structures_prepared(RunContext& run, const ModelState& ms);

// Writes the phase's timing lines on `timer` (clock 1).
void RANDOM_FACTOR_PHASE(RunContext& run, StepTimer& timer, ModelState& ms, WorkArrays& w,
                         ModelDims& dims, EquationCounts& eq, std::int32_t IPRINT);

void NUMBER_EQUATIONS(RunContext& run, ModelState& ms, WorkArrays& w, ModelDims& dims,
                      EquationCounts& eq);

}  // namespace zav::prep::data
