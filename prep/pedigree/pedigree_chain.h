// The processing chain of a pedigree factor in IDL (from its head row
// through element 8) as the inverse builders take it.
#pragma once

#include <cstdint>
#include <vector>

#include "prep/pedigree/chain_rows.h"
#include "prep/pedigree/parent_order.h"
#include "prep/pedigree/pedigree_run.h"

namespace zav::prep::pedigree {

// Every row after the head, with the recoded numbers of the row and of its
// parent rows.
ChainRows chain_rows(const PedigreeRun& p, std::int32_t head);

// The parents of the animals numbered 1..n and the chain as recoded
// numbers. A number of the chain outside 1..n is reported and ends the run.
void chain_parents(PedigreeRun& p, std::int32_t head, std::int32_t n, ParentPairs& pairs,
                   std::vector<std::int32_t>& chain);

}  // namespace zav::prep::pedigree
