// Files of the single-step structure PGMIX.
//
// WRITE_HINV writes H^(-1) = A^(-1) + [Gw^(-1) - A11^(-1)] of random factor
// k to the file HINVk, merging row by row the rows of A^(-1) held in the
// sparse store with the lower triangle of the difference in G_MAT. Each
// element is written smaller index first (column, row, value), in ascending
// row and, within a row, ascending column order; a difference element of
// magnitude at most 1e-12 is left out unless it adds to an element of
// A^(-1). The rows of the typed animals are found through G_MAT_CN whatever
// the order of the recoded numbers. Prints the three counts and stores the
// total in RMAT(k)%n_elem(1).
//
// STORE_DIFFERENCE writes the file Gw_A11_Inv_Stored k: the record
// (0, 0, ln|Gw| - ln|A11|), then for every G position m and n = 1..m the
// record (ID of n, ID of m, element (m, n) of the difference). Returns the
// number of element records.
//
// A file that cannot be opened or written is reported, removed, and the
// run ends (exit 16).
#pragma once

#include <cstdint>

#include "prep/structures/pgmix_work.h"
#include "prep/structures/structure_run.h"

namespace zav::prep::structures {

void WRITE_HINV(StructureRun& s, const PgmixWork& g, std::int32_t k);
std::int64_t STORE_DIFFERENCE(StructureRun& s, const PgmixWork& g, std::int32_t k);

}  // namespace zav::prep::structures
