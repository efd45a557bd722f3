// Reading the pedigree file of one random factor into its identity tree.
#pragma once

#include <cstdint>

#include "prep/pedigree/pedigree_run.h"

namespace zav::prep::pedigree {

// Reads the pedigree of factor k (RMAT(k): file_name, file_format, method)
// into the tree of ITOPA(k): one IDL row per animal with element 5 the sort
// variable and 6, 7 the parent codes; faulty and repeated lines are
// reported and skipped; values out of the 4-byte range end the run. Then
// every level of the factor in the data (the list from ITOPRS(k)) is
// looked up, element 3 takes its number of records, and an animal with
// records but no pedigree line is added with unknown parents and the sort
// value -999999998. Methods above 4 keep negative parent codes (phantom
// parent groups), count references to unknown parents in NPHNUL(k) and the
// parent codes below 1 in the tree of ITPPHG(k) in IFL. Sets N_AWD(k) and
// N_AIN(k). status: 0 (a failed growth of IDL ends the run itself).
void READ_PEDIGREE(PedigreeRun& p, std::int32_t k, std::int32_t& status);

}  // namespace zav::prep::pedigree
