// The pedigree factors in the random-factor phase of ZAV1: reading each
// pedigree (pass 1) and, per factor of type PED, its completion, the
// inverse relationship matrix with or without inbreeding, the listing of
// inbreeding (unit 11, INBREED) and the matrix files AINV and AINV_RAM
// (pass 3).
#pragma once

#include <cstdint>

#include "common/run/step_timing.h"
#include "prep/pedigree/pedigree_run.h"

namespace zav::prep::pedigree {

// Pass 1 for a factor of pedigree type: the header line, the levels of the
// factor's codes in the data (NRALEV(k)) and the pedigree file.
void PEDIGREE_READ_PASS(PedigreeRun& p, std::int32_t k, std::int32_t& status);

// Pass 3 for a factor of type PED. running_count: the animals of the
// pedigree factors processed before (grows by this factor's); n_ids: the
// number of IDs in the factor's list.
void PEDIGREE_PROCESS_PASS(PedigreeRun& p, StepTimer& timer, std::int32_t k,
                           std::int32_t& running_count, std::int32_t& n_ids);

}  // namespace zav::prep::pedigree
