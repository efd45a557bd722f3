// The ordering graph of a matrix and the compressed-subscript symbolic
// factorisation.
#pragma once

#include <cstdint>

#include "sparse/spfac/workspace.h"

namespace zav::spfac {

// Full symmetric adjacency of the pattern (IA, JA) of order n without the
// diagonal: each stored off-diagonal entry (i, j) lists j under i and i
// under j, in row order; nothing is sorted or merged. COUNT is scratch of n
// integers. n < 1 gives XADJ(1) = 1. Column numbers outside 1..n are
// skipped (SPFAC checks the matrix before).
void SPFAC_ADJACENCY(std::int32_t n, Ints1 ia, Ints1 ja, Ints1 xadj, Ints1 adjncy, Ints1 count);

// A neighbour listed twice under one vertex (a pair stored twice, or in
// both triangles): returns false and the two vertices; true when every list
// is free of repeats. MARKER is scratch of n integers, left all 0.
bool graph_has_no_repeats(std::int32_t n, Ints1 xadj, Ints1 adjncy, Ints1 marker,
                          std::int32_t& vertex, std::int32_t& neighbour);

// Symbolic factorisation with compressed subscripts (shared subscript lists)
// in pivot order. In: the graph, PERM/IPERM, N_SUBS the capacity of L_SUBS.
// Out: L_COLSTART (n+1), NZE_FACTOR, L_SUBSTART (n+1), L_SUBS, N_SUBS the
// places used; FLAG 0, 1 when the subscripts do not fit the capacity, or 2
// when the factor has more entries than 2^31 - 1.
// REACH, MERGE and MARK are scratch of n integers.
void SPFAC_SYMFAC(std::int32_t n, Ints1 xadj, Ints1 adjncy, Ints1 perm, Ints1 iperm,
                  Ints1 l_colstart, std::int64_t& nze_factor, Ints1 l_substart, Ints1 l_subs,
                  std::int64_t& n_subs, Ints1 reach, Ints1 merge, Ints1 mark, std::int32_t& flag);

}  // namespace zav::spfac
