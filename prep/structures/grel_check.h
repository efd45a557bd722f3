// Genomic inverse relationship matrices of the structure type GREL: the
// inverse G**(-1) among the levels of a random factor, given as a file of
// elements (identity, identity, value) like the user matrices of COR_CHECK,
// with an optional identity list naming the identities of the matrix.
//
// GREL_CHECK runs in the checking pass: it registers every identity of the
// identity list (when the factor names one) or else of the matrix file in
// the level tree of k, numbers the levels of k (NRALEV(k)) and reports the
// levels without a diagonal element, or not in the list (listing, MISS_IDk),
// setting ierr to 1 then. A file that cannot be opened, or whose first
// record cannot be read, ends the run (exit 16).
#pragma once

#include <cstdint>

#include "prep/structures/structure_run.h"

namespace zav::prep::structures {

void GREL_CHECK(StructureRun& s, std::int32_t k, std::int32_t& ierr);

// The report of a GREL file that cannot be read: a blank line, the text
// with k in 4 columns after it, `extra` when not empty, a blank line; exit 16.
[[noreturn]] void grel_file_error(const std::string& text, std::int32_t k,
                                  const std::string& extra = "");

}  // namespace zav::prep::structures
