// GREL_RECODE runs in the recoding pass after GREL_CHECK: it reads the
// matrix file of GREL factor k into the dense lower triangle G_INV, indexed
// by the level numbers of the factor, and writes every element of it,
// zeros included, row by row to the file GINVk (row, column, value with
// row >= column). An element whose identity has no level (with an identity
// list, one neither in the data nor in the list) is listed and the run
// ends after the file has been read. status is 0 once G_INV is allocated.
#pragma once

#include <cstdint>

#include "prep/structures/structure_run.h"

namespace zav::prep::structures {

void GREL_RECODE(StructureRun& s, std::int32_t k, std::int32_t& status);

}  // namespace zav::prep::structures
