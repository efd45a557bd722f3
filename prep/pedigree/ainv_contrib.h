// The contributions of every animal to the inverse additive relationship
// matrix with inbreeding, from the diagonal LD of the factor L (L L' = A).
#pragma once

#include "common/memory/array1.h"
#include "prep/pedigree/chain_rows.h"
#include "prep/pedigree/sparse_store.h"

namespace zav::prep::pedigree {

// For each row i of the chain with parents s and d (numbers below 1 are
// unknown) and v = 1 / LD(i)^2, adds in this order: (i,i) v; with both
// parents (s,i) -v/2, (d,i) -v/2, (s,s) v/4, (d,s) v/4, (d,d) v/4; with
// only the first (s,i) -v/2, (s,s) v/4; with only the second (d,i) -v/2,
// (d,d) v/4.
void AINV_CONTRIB(SparseStore& store, const ChainRows& rows, const Array1<double>& LD);

}  // namespace zav::prep::pedigree
