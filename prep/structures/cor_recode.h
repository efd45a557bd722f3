// COR_RECODE runs in the recoding pass, after the pedigrees have been
// processed: it reads the file of a COR, DOM or ABS_QTL factor k again,
// turns each element's identities into level numbers (COR: the factor's
// levels; DOM, ABS_QTL: the recoded animals of the associated factor),
// accumulates the elements in the sparse store (a pair given again keeps
// the value read last, with a warning) and writes the store as CORk, DOMk
// or IBDk. An element whose identity is not found is listed and left out,
// and the run ends after the file has been read; RMAT(k)%n_elem(1) becomes
// the number of elements written.
#pragma once

#include <cstdint>

#include "prep/pedigree/pedigree_run.h"
#include "prep/structures/structure_run.h"

namespace zav::prep::structures {

void COR_RECODE(StructureRun& s, pedigree::PedigreeRun& p, std::int32_t k);

}  // namespace zav::prep::structures
