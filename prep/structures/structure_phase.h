// The user-supplied and genomic structures (COR, DOM, ABS_QTL, GREL) in the
// passes of the random-factor phase of ZAV1:
//   pass 2  CHECK_STRUCTURE_FILE   COR_CHECK or GREL_CHECK
//   pass 4  RECODE_STRUCTURE_FILE  COR_RECODE or GREL_RECODE: the files
//                                  CORk, DOMk, IBDk, GINVk
//   pass 5  STRUCTURE_LEVELS       the level counts: DOM takes those of its
//                                  associated factor, COR and GREL number
//                                  their level trees again
// Each returns false, doing nothing, for a factor of another type.
#pragma once

#include <cstdint>

#include "prep/pedigree/pedigree_run.h"
#include "prep/structures/structure_run.h"

namespace zav::prep::structures {

bool is_user_matrix(const modelinfo::RmatRecord& r);  // COR, DOM, ABS_QTL, GREL

bool CHECK_STRUCTURE_FILE(StructureRun& s, std::int32_t k, std::int32_t& ierr);
// p: the pedigree steps' view of the same state (the sparse store).
bool RECODE_STRUCTURE_FILE(StructureRun& s, pedigree::PedigreeRun& p, std::int32_t k);
bool STRUCTURE_LEVELS(StructureRun& s, std::int32_t k);

}  // namespace zav::prep::structures
