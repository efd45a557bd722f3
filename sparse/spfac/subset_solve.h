// Solves restricted to elimination-tree paths: a right-hand side that is
// non-zero at a few equations, a solution wanted at a few equations.
//
// A path list is a set of segments: segment m is PATH(PTR(m) ..
// PTR(m+1) - 1), the walk from the m-th listed node towards the root that
// stops at a root or at the first node an earlier segment took.
#pragma once

#include <cstdint>

#include "sparse/spfac/factor.h"
#include "sparse/spfac/workspace.h"

namespace zav::spfac {

// PARENT(j) = the row of column j's first off-diagonal entry, 0 for a root.
void SPFAC_TREE_PARENTS(const Factor& f, Ints1 parent);

// The segments of the n listed nodes; returns the number of path nodes.
// MARKER must be all 0 on entry and is left so.
std::int64_t SPFAC_PATHS(Ints1 list, std::int32_t n, Ints1 ptr, Ints1 path, Ints1 parent,
                         Ints1 marker);

// The number of nodes SPFAC_PATHS would write, without writing anything:
// the nodes are the listed equations (caller's numbering) mapped through
// IPERM. MARKER as for SPFAC_PATHS.
std::int64_t count_path_nodes(const std::int32_t* list, std::int32_t n, Ints1 iperm, Ints1 parent,
                              Ints1 marker);

// W(PATH(q)) = 0 for every node of the segments.
void SPFAC_ZERO_PATHS(Reals1 w, Ints1 path, Ints1 ptr, std::int32_t n);

// Forward, diagonal and backward substitution restricted to the forward and
// backward segments; W holds b on the forward nodes and 0 on every other
// path node, and the solution on the backward nodes afterwards.
void SPFAC_SUBSET_SOLVE(Ints1 fpath, Ints1 fptr, std::int32_t nf_items, Ints1 bpath, Ints1 bptr,
                        std::int32_t nb_items, const Factor& f, Reals1 w);

}  // namespace zav::spfac
