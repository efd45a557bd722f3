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
#include <functional>
#include <memory>
#include <span>

#include "sparse/spfac/workspace.h"

namespace zav::spfac {

// The working state of one ordering: the vertex records of the quotient
// graph, the degree lists, the deferred degrees and the long lists. The
// phases below work on it, and GENMMD runs them in the order of the
// algorithm: GENMMD_INIT, GENMMD_STAGES (the eliminations and updates),
// copy_out and GENMMD_NUMBER.
class GenmmdWork {
 public:
  GenmmdWork();
  ~GenmmdWork();
  GenmmdWork(const GenmmdWork&) = delete;
  GenmmdWork& operator=(const GenmmdWork&) = delete;

  // Numbers the isolated vertices (degree list 1) in list order and, when
  // others remain, empties that list; returns the next number.
  std::int32_t number_isolated();
  // Gives the vertices whose degree waits, up to degree list d, their
  // degrees; returns the first vertex of list d (0: empty).
  std::int32_t settle(std::int32_t d);
  // The first vertex of degree list d (the last inserted), 0 when empty.
  std::int32_t list_head(std::int32_t d);
  void begin_stage();
  // Takes the first vertex of list d out of the lists and gives it the next
  // number (its forward link holds the number negated); returns it.
  std::int32_t take(std::int32_t d);
  std::int32_t next_number() const;
  // SV_SIZE(v): the size of v's supervariable, 0 once v is merged.
  std::int32_t sv_size(std::int32_t v) const;
  // The forward link of v: -(its number) once eliminated, -(its
  // representative) once merged, else the next vertex of its degree list.
  std::int32_t forward(std::int32_t v) const;
  // The forward links into IPERM, SV_SIZE and MARKER (the caller's arrays).
  void copy_out(Ints1 iperm, Ints1 sv_size, Ints1 marker) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend void GENMMD_INIT(GenmmdWork&, std::int32_t, Ints1, Ints1, Ints1, Ints1, std::int32_t);
  friend void GENMMD_ELIMINATE(GenmmdWork&, std::int32_t);
  friend void GENMMD_UPDATE(GenmmdWork&, std::int32_t, std::int64_t, std::int32_t&);
};

// Initialisation: every vertex in the degree list of its degree + 1 (the
// one inserted last first), SV_SIZE 1, ELEM_LINK and MARKER 0. The graph
// (XADJ, ADJNCY) is kept by reference and rewritten by the later phases;
// DEG_HEAD and ELEM_LINK are the caller's scratch of n integers.
void GENMMD_INIT(GenmmdWork& w, std::int32_t n, Ints1 xadj, Ints1 adjncy, Ints1 deg_head,
                 Ints1 elem_link, std::int32_t tag_limit);

// Eliminates m (taken out of the lists by GenmmdWork::take): its reachable
// set becomes the list of the new element m, written into m's slot of
// ADJNCY and on into the slots of the elements it absorbs; each reachable
// vertex leaves its degree list and is flagged for the update, or merged
// into m when it has no other neighbour. The next number advances by m's
// supervariable.
void GENMMD_ELIMINATE(GenmmdWork& w, std::int32_t m);

// The degree update of the flagged vertices of the stage's elements,
// chained from ehead through ELEM_LINK (last eliminated first); merges the
// indistinguishable ones and puts each at the head of the list of its
// external degree + 1; mdeg becomes the least degree list used. limit is
// the stage's mdeg + DELTA.
void GENMMD_UPDATE(GenmmdWork& w, std::int32_t ehead, std::int64_t limit, std::int32_t& mdeg);

// The stages after GENMMD_INIT: number_isolated; then per stage: settle
// the lists from the minimum degree up to the first one not empty,
// begin_stage, and while the list of degree mdeg (up to mdeg + DELTA) has
// a vertex: take it, and unless its group completes the numbering
// GENMMD_ELIMINATE it and chain it into the stage's element list
// (ELEM_LINK, the array given to GENMMD_INIT); then GENMMD_UPDATE and
// after_update (when given). Returns NOFSUB.
std::int64_t GENMMD_STAGES(GenmmdWork& w, std::int32_t n, std::int32_t delta, Ints1 elem_link,
                           const std::function<void()>& after_update = {});

// The final numbering on the caller's arrays. In: IPERM(v) = -(number) of a
// representative (SV_SIZE(v) > 0) and -(the vertex it was merged into) of
// an absorbed one (SV_SIZE(v) = 0). A representative keeps its number;
// every absorbed vertex, in ascending order, follows its chain to the root
// and takes the next number after those of the root's group. Out: IPERM
// (old to new) and PERM (new to old).
void GENMMD_NUMBER(std::int32_t n, Ints1 iperm, Ints1 perm, Ints1 sv_size);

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
