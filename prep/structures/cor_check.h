// User-supplied inverse matrices of the structure types COR (C**(-1),
// indexed by the factor's own levels), DOM (D**(-1)) and ABS_QTL (an IBD
// matrix), both indexed by the animals of the associated pedigree factor
// RMAT(k)%ass_rf. The file of the factor holds one element per record
// (identity, identity, value); a first record with two zero identities
// carries the log-determinant of the matrix instead.
//
// COR_CHECK runs in the checking pass, before the pedigrees are processed:
// it registers every identity of the file in the level tree of the factor
// whose levels the matrix uses (IFL, root ITOPR), marks the identities that
// have a diagonal element, counts the records, takes the log-determinant,
// numbers the levels of a COR factor (NRALEV(k)) and reports the levels
// without a diagonal element (listing, MISS_IDk, run log), setting ierr to 1
// then. Failures to open or read the first record end the run (exit 16).
#pragma once

#include <cstdint>

#include "prep/structures/structure_run.h"

namespace zav::prep::structures {

void COR_CHECK(StructureRun& s, std::int32_t k, std::int32_t& ierr);

// The factor whose level tree (and, for DOM and ABS_QTL, whose pedigree)
// the matrix of factor k uses: k for COR, ass_rf otherwise. An associated
// factor outside 1..NRANDOM ends the run (exit 16).
std::int32_t matrix_owner(StructureRun& s, std::int32_t k);

}  // namespace zav::prep::structures
