// The recoded pedigree file PEDFILEk of a PED factor.
#pragma once

#include <cstdint>

#include "common/fio/work_units.h"
#include "prep/pedigree/pedigree_run.h"

namespace zav::prep::pedigree {

// Writes "PEDFILE" followed by k (1 to 3 digits): one entry of two 4-byte
// integers per animal of factor k in ascending recoded number, the recoded
// numbers of its first and second parent (below 1 for an unknown parent),
// negative where the parent's code in the pedigree file was negative. The
// animals are the factor's own: those of its chain from ITOPAS(k). Then the
// rows are linked through element 8 in recoded order and ITOPAS(k) names
// the first. k outside 1..999, numbers that do not run 1..NRALEV(k) and a
// file that cannot be written are reported and end the run (exit 16).
void ZAVPFL(PedigreeRun& p, std::int32_t k);

}  // namespace zav::prep::pedigree
