/*
 * Numbers the vertices of a symmetric graph by repeatedly taking one of least degree from an
 * ordered set of (degree, vertex) pairs. Each step finds the vertex's reachable set, takes those
 * vertices out of the ordered set, turns the vertex into an element, merges vertices found to have
 * matching neighbourhoods, and puts the remaining ones back with new degrees. Merging and degrees
 * read the graph as the transform leaves it, so the calls cannot be reordered. All searches share
 * one mark array, told apart by a fresh tag.
 */
#include "sparse/spfac/qmd.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace zav::spfac {

namespace {

std::size_t at(std::int32_t v) {
  return static_cast<std::size_t>(v);
}

// A new tag for the marks (cleared before it would overflow).
std::int32_t next_tag(QmdGraph& g) {
  // After the reset the next tag is 1 and every mark is 0, so no mark of an earlier search can
  // match it.
  if (g.tag == std::numeric_limits<std::int32_t>::max()) {
    std::fill(g.mark.begin(), g.mark.end(), 0);
    g.tag = 0;
  }
  return ++g.tag;
}

}  // namespace

QmdGraph::QmdGraph(std::int32_t order, Ints1 xadj, Ints1 adjncy)
    : n(order),
      neighbours(at(order) + 1),
      elements(at(order) + 1),
      members(at(order) + 1),
      size(at(order) + 1, 1),
      merged_into(at(order) + 1, 0),
      group(at(order) + 1),
      eliminated(at(order) + 1, 0),
      absorbed(at(order) + 1, 0),
      degree(at(order) + 1, 0),
      mark(at(order) + 1, 0) {
  for (std::int32_t v = 1; v <= n; ++v)
    for (std::int64_t p = xadj(v); p < xadj(v + 1); ++p) {
      const std::int32_t u = adjncy(p);
      if (u >= 1 && u <= n && u != v) neighbours[at(v)].push_back(u);
    }
  // Every supervariable still has size 1 here, so the length of the reachable set is the degree;
  // the search also drops repeated neighbours.
  for (std::int32_t v = 1; v <= n; ++v) {
    std::vector<std::int32_t> reach;
    SPFAC_QMD_REACH(*this, v, reach);
    degree[at(v)] = static_cast<std::int32_t>(reach.size());
  }
}

// Follows the merge links to a vertex without one. Chains arise when a vertex that has taken
// others in is itself merged: those others keep pointing to it.
std::int32_t QmdGraph::representative(std::int32_t v) const {
  while (merged_into[at(v)] != 0) v = merged_into[at(v)];
  return v;
}

void SPFAC_QMD_REACH(QmdGraph& g, std::int32_t v, std::vector<std::int32_t>& reach) {
  reach.clear();
  const std::int32_t tag = next_tag(g);
  // Marking v first keeps v, and any vertex merged into it, out of its own reachable set.
  g.mark[at(v)] = tag;
  auto take = [&](std::int32_t u) {
    const std::int32_t r = g.representative(u);
    if (g.eliminated[at(r)] || g.mark[at(r)] == tag) return;
    g.mark[at(r)] = tag;
    reach.push_back(r);
  };
  for (std::int32_t u : g.neighbours[at(v)]) take(u);
  for (std::int32_t e : g.elements[at(v)])
    for (std::int32_t u : g.members[at(e)]) take(u);
}

void SPFAC_QMD_TRANSFORM(QmdGraph& g, std::int32_t v, const std::vector<std::int32_t>& reach) {
  g.eliminated[at(v)] = 1;
  // The live members of an element next to v are v itself or in v's reachable set, so the new
  // element covers them and the old list can be freed.
  for (std::int32_t e : g.elements[at(v)]) {
    g.absorbed[at(e)] = 1;
    g.members[at(e)].clear();
    g.members[at(e)].shrink_to_fit();
  }
  g.elements[at(v)].clear();
  g.neighbours[at(v)].clear();
  g.members[at(v)] = reach;
  for (std::int32_t r : reach) {
    auto& nb = g.neighbours[at(r)];
    // Neighbour lists keep the numbers of merged vertices, and only a representative carries the
    // eliminated flag, so the test must go through representative().
    std::erase_if(nb, [&](std::int32_t u) { return g.eliminated[at(g.representative(u))] != 0; });
    auto& el = g.elements[at(r)];
    std::erase_if(el, [&](std::int32_t e) { return g.absorbed[at(e)] != 0; });
    el.push_back(v);
  }
}

void SPFAC_QMD_MERGE(QmdGraph& g, const std::vector<std::int32_t>& reach) {
  // Each vertex's reachable set with itself, sorted, names its class.
  std::map<std::vector<std::int32_t>, std::int32_t> first;
  std::vector<std::int32_t> candidates = reach;
  std::sort(candidates.begin(), candidates.end());
  std::vector<std::int32_t> closed;
  for (std::int32_t r : candidates) {
    if (g.merged_into[at(r)] != 0) continue;
    SPFAC_QMD_REACH(g, r, closed);
    closed.push_back(r);
    std::sort(closed.begin(), closed.end());
    const auto [it, fresh] = first.try_emplace(closed, r);
    if (fresh) continue;
    const std::int32_t u = it->second;  // the lower-numbered one
    g.size[at(u)] += g.size[at(r)];
    g.size[at(r)] = 0;
    g.merged_into[at(r)] = u;
    auto& into = g.group[at(u)];
    into.push_back(r);
    // Only r gets a new link. Vertices merged into r earlier move along in its group, so u's group
    // lists all that will be numbered with u.
    into.insert(into.end(), g.group[at(r)].begin(), g.group[at(r)].end());
    g.group[at(r)].clear();
    g.neighbours[at(r)].clear();
    g.elements[at(r)].clear();
  }
}

void SPFAC_QMD_UPDATE(QmdGraph& g, const std::vector<std::int32_t>& reach) {
  std::vector<std::int32_t> r_reach;
  for (std::int32_t r : reach) {
    if (g.merged_into[at(r)] != 0 || g.eliminated[at(r)]) continue;
    SPFAC_QMD_REACH(g, r, r_reach);
    // A supervariable counts its own other vertices too: size 2 next to representatives of sizes 1
    // and 3 gives 1 + 1 + 3 = 5.
    std::int64_t d = g.size[at(r)] - 1;
    for (std::int32_t u : r_reach) d += g.size[at(u)];
    g.degree[at(r)] = static_cast<std::int32_t>(d);
  }
}

void SPFAC_QMD(std::int32_t n, Ints1 xadj, Ints1 adjncy, Ints1 perm, Ints1 iperm,
               std::int64_t& nofsub) {
  nofsub = 0;
  if (n < 1) return;
  QmdGraph g(n, xadj, adjncy);
  std::set<std::pair<std::int32_t, std::int32_t>> by_degree;  // (degree, vertex)
  for (std::int32_t v = 1; v <= n; ++v) by_degree.emplace(g.degree[at(v)], v);
  std::int32_t num = 0;
  std::vector<std::int32_t> reach;
  while (!by_degree.empty()) {
    const auto [d, v] = *by_degree.begin();
    by_degree.erase(by_degree.begin());
    nofsub += d;
    // v and the vertices merged into it, ascending after it.
    std::vector<std::int32_t>& members = g.group[at(v)];
    std::sort(members.begin(), members.end());
    perm(++num) = v;
    for (std::int32_t u : members) perm(++num) = u;
    SPFAC_QMD_REACH(g, v, reach);
    // The degree is part of the key, so the pairs must go before SPFAC_QMD_UPDATE changes
    // g.degree; a later lookup would miss them and leave stale entries.
    for (std::int32_t r : reach) by_degree.erase({g.degree[at(r)], r});
    SPFAC_QMD_TRANSFORM(g, v, reach);
    SPFAC_QMD_MERGE(g, reach);
    SPFAC_QMD_UPDATE(g, reach);
    for (std::int32_t r : reach)
      if (g.merged_into[at(r)] == 0) by_degree.emplace(g.degree[at(r)], r);
  }
  for (std::int32_t k = 1; k <= n; ++k) iperm(perm(k)) = k;
}

}  // namespace zav::spfac
