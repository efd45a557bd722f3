// Levels of a random factor that its structure file leaves without a
// diagonal element: listed on the listing (the first 50) and in the file
// MISS_IDk (all of them, in ascending order of the identity).
#pragma once

#include <cstdint>

#include "prep/structures/element_file.h"
#include "prep/structures/structure_run.h"

namespace zav::prep::structures {

// Walks the level list from row `head` of IFL through element 1 and reports
// every row whose in-file mark (element 7) is 0. Writes MISS_IDk only when
// there is such a level. Returns their number.
std::int32_t REPORT_MISSING_LEVELS(StructureRun& s, std::int32_t k, std::int32_t head);

// Registers the identities of a structure file's elements, from the one
// already read (status st) to the end, in the level list at `root`, marking
// those that have a diagonal element. Counts the records and the diagonals.
void REGISTER_FILE_IDS(StructureRun& s, StructureFileReader& in, int st, std::int32_t id1,
                       std::int32_t id2, double value, std::int32_t& root, std::int64_t& records,
                       std::int64_t& diagonal);

}  // namespace zav::prep::structures
