// Quotient minimum degree ordering (SPFAC_QMD), the package's second
// minimum-degree ordering, with its helpers. Eliminated vertices are kept
// as elements of a quotient graph: an element stands for a connected set of
// eliminated vertices and lists the uneliminated vertices next to it. The
// reachable set of a vertex (its neighbours in the elimination graph) is
// found through the elements; vertices whose neighbourhoods become equal
// are merged into one supervariable and numbered together.
//
// The order: at each step the uneliminated supervariable of least degree
// (the number of uneliminated vertices next to it in the elimination
// graph, its own group's other vertices included), the lowest vertex
// number among equals, is numbered, and with it the vertices merged into
// it in ascending order. Every vertex so numbered has the least degree of
// the elimination graph at its step. The routine is offered for callers
// that want exact minimum degree; SPFAC itself orders by GENMMD.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sparse/spfac/workspace.h"

namespace zav::spfac {

// The quotient graph of an ordering in progress (vertices 1..n).
struct QmdGraph {
  // The graph (XADJ, ADJNCY) as in GENMMD: full symmetric adjacency without
  // the diagonal; repeated neighbours are allowed.
  QmdGraph(std::int32_t n, Ints1 xadj, Ints1 adjncy);

  std::int32_t n;
  std::vector<std::vector<std::int32_t>> neighbours;  // uneliminated vertices next to v
  std::vector<std::vector<std::int32_t>> elements;    // elements next to v
  std::vector<std::vector<std::int32_t>> members;     // uneliminated vertices next to element e
  std::vector<std::int32_t> size;                // supervariable size; 0 once merged or eliminated
  std::vector<std::int32_t> merged_into;         // the vertex v was merged into (0: none)
  std::vector<std::vector<std::int32_t>> group;  // the vertices merged into v
  std::vector<std::uint8_t> eliminated;
  std::vector<std::uint8_t> absorbed;  // an element taken into a later one
  std::vector<std::int32_t> degree;
  std::vector<std::int32_t> mark;
  std::int32_t tag = 0;

  // The supervariable that v belongs to.
  std::int32_t representative(std::int32_t v) const;
};

// The reachable set of the uneliminated vertex v: the representatives of
// the uneliminated supervariables other than v's that are next to v or to
// an element next to v, in the order found.
void SPFAC_QMD_REACH(QmdGraph& g, std::int32_t v, std::vector<std::int32_t>& reach);

// Eliminates v (with its group): v becomes an element that takes in the
// elements next to it, its members are `reach` (v's reachable set), and
// each of them gets the new element in place of the ones taken in.
void SPFAC_QMD_TRANSFORM(QmdGraph& g, std::int32_t v, const std::vector<std::int32_t>& reach);

// Merges the vertices of `reach` whose reachable sets, with themselves,
// are equal (they stay so to the end): each class goes into its
// lowest-numbered vertex.
void SPFAC_QMD_MERGE(QmdGraph& g, const std::vector<std::int32_t>& reach);

// The degrees of the vertices of `reach` that are still representatives.
void SPFAC_QMD_UPDATE(QmdGraph& g, const std::vector<std::int32_t>& reach);

// The ordering: PERM (new to old) and IPERM (old to new) of n vertices,
// and NOFSUB, the sum over the numbered supervariables of their degree at
// their step: an upper bound of the subscripts of the compressed factor
// structure (SPFAC_SYMFAC) in this order.
void SPFAC_QMD(std::int32_t n, Ints1 xadj, Ints1 adjncy, Ints1 perm, Ints1 iperm,
               std::int64_t& nofsub);

}  // namespace zav::spfac
