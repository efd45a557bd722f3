// ZAVBMMD: set-up of the mixed-model equations in the dense form of the MME
// store (zhz_f, both triangles, and rhs), for the dense solution methods.
//
// The same equations as ZAVBMM (setup_ll.h): the same record pass, the same
// identity structures with the same zero restrictions (L_REST_ZERO), and the
// structure files of the same types, the single-step types "PGMIX_S" and
// "PGMIX_R" included. It adds no zero elements for specified solutions and
// no constraint rows, and passes over structure types without a file.
// Counters and listing switches as ZAVBMM; the store must have been
// allocated with MME_ALLOC (MmeAllocKind::dense). An equation outside 1..neq (absorbed
// effects) ends the run with 16 before anything of the record is added.
#pragma once

#include <cstdint>

#include "mme/setup_records.h"

namespace zav::mme {

void ZAVBMMD(SetupContext& cx, std::int32_t list_switch);

}  // namespace zav::mme
