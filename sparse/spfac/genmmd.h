// Multiple minimum degree ordering (GENMMD): quotient-graph elimination with
// external degrees, supervariables (indistinguishable vertices merged) and
// multiple elimination of independent vertices of near-minimum degree.
//
// Contract:
// - The graph is the full symmetric adjacency without the diagonal: the
//   neighbours of vertex v are ADJNCY(XADJ(v) .. XADJ(v+1) - 1), XADJ(1) = 1,
//   1-based. ADJNCY is destroyed (rewritten into the quotient graph); XADJ
//   is kept.
// - Out: IPERM (old to new, the fourth argument) and PERM (new to old, the
//   fifth), and NOFSUB, an upper bound of the subscripts the compressed
//   factor structure needs (64-bit: it can pass 2^31 on large graphs).
// - DELTA is the tolerance of multiple elimination (vertices of degree up
//   to the minimum + DELTA are eliminated before one degree update; a
//   negative DELTA updates after every vertex). TAG_LIMIT is the marker
//   value above which tags are recycled; SPFAC passes 9999999, the SNLDL
//   bridge 2147483647. The tag arithmetic is done in 64 bits, so any limit
//   up to the largest 4-byte integer gives the same order as unbounded tags.
//   The limit must stay above every degree that occurs (a degree at or
//   above it marks vertices as merged and gives no valid order).
// - DEG_HEAD, SV_SIZE, ELEM_LINK and MARKER are scratch of N integers.
//   The routine also takes scratch of its own, freed on return: about
//   26 N integers (a 64-byte record per vertex with what a list scan asks
//   of it, insertion times, degree bounds, the buckets of deferred degrees),
//   up to 8 integers per element (its vertices with long lists), for every
//   list of 64 or more distinct entries up to 10 integers per entry (the
//   list in order with a hash index), and during a degree update a few
//   integers per entry of the element's vertices' lists. With it a row
//   coupled to many others (a covariable, a herd) costs no more than a
//   sparse one, a degree is mostly found from the overlaps of elements
//   with the one just formed, and the others are computed only when the
//   minimum degree comes near them; the order is the same as without it.
// - The order is fixed by the steps: vertices of equal degree are taken in
//   the order of their degree list, where the vertex inserted last comes
//   first (a diagonal matrix of order 5 gives PERM = 5, 4, 3, 2, 1).
// No failure exits. A graph with repeated neighbours is ordered without
// going outside the arrays (its degrees are only counted higher).
#pragma once

#include <cstdint>
#include <span>

#include "sparse/spfac/workspace.h"

namespace zav::spfac {

void GENMMD(std::int32_t n, Ints1 xadj, Ints1 adjncy, Ints1 iperm, Ints1 perm, std::int32_t delta,
            Ints1 deg_head, Ints1 sv_size, Ints1 elem_link, Ints1 marker, std::int32_t tag_limit,
            std::int64_t& nofsub);

// The same on caller-owned arrays (0-based storage of the 1-based vectors):
// xadj n+1, adjncy XADJ(n+1) - 1, the other arrays n each.
void GENMMD(std::int32_t n, std::span<std::int32_t> xadj, std::span<std::int32_t> adjncy,
            std::span<std::int32_t> iperm, std::span<std::int32_t> perm, std::int32_t delta,
            std::span<std::int32_t> deg_head, std::span<std::int32_t> sv_size,
            std::span<std::int32_t> elem_link, std::span<std::int32_t> marker,
            std::int32_t tag_limit, std::int64_t& nofsub);

}  // namespace zav::spfac
