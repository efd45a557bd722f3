// Level numbering of a code tree in IFL: the codes of the tree get the
// levels start+1, start+2, ... in ascending order of the (signed) code,
// linked through element 1 in that order (0 after the last), with the level
// in element 4. The sparse store's IN and IV serve as the walk's stack and
// list and grow (ALLOC_MAXNRM) when the tree holds more rows than they do.
#pragma once

#include <cstdint>

#include "common/run/run_services.h"
#include "prep/core/work_arrays.h"

namespace zav::prep::data {

// root: first row of the tree (0 = empty). head: row of the smallest code,
// left unchanged for an empty tree. count: start + number of codes.
void NUMBER_LEVELS(WorkArrays& w, RunContext& run, std::int32_t root, std::int32_t& head,
                   std::int32_t start, std::int32_t& count);

}  // namespace zav::prep::data
