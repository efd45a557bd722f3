// The quotient minimum degree ordering and its helpers against the
// elimination graph held densely: reachable sets, merged vertices and
// degrees after every step, the minimum degree of every pivot, and the
// subscript bound that the symbolic factorisation takes as its room.
#include "sparse/spfac/qmd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "sparse/spfac/symbolic.h"
#include "spfac_driver.h"

namespace {

using spfac_test::Graph;
using spfac_test::graph_of;
using zav::spfac::Ints1;
using zav::spfac::QmdGraph;
using zav::test::Dense;

Ints1 ints(std::vector<std::int32_t>& v) {
  return Ints1(v.data(), static_cast<std::int64_t>(v.size()));
}

// The elimination graph: adjacency of the vertices not yet eliminated.
struct Elimination {
  explicit Elimination(const Dense& m)
      : n(m.n), adj(static_cast<std::size_t>(n) * n, 0), gone(static_cast<std::size_t>(n), 0) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i != j && m(i, j) != 0.0) at(i, j) = 1;
  }
  char& at(int i, int j) { return adj[static_cast<std::size_t>(i) * n + j]; }
  std::vector<int> neighbours(int v) {
    std::vector<int> out;
    for (int u = 0; u < n; ++u)
      if (!gone[u] && at(v, u)) out.push_back(u);
    return out;
  }
  void eliminate(int v) {
    const std::vector<int> nb = neighbours(v);
    for (int a : nb)
      for (int b : nb)
        if (a != b) at(a, b) = 1;
    gone[v] = 1;
  }
  int n;
  std::vector<char> adj, gone;
};

Dense grid(int side) {
  Dense m(side * side);
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      const int v = r * side + c;
      m(v, v) = 4;
      if (c + 1 < side) m.set_sym(v, v + 1, -1);
      if (r + 1 < side) m.set_sym(v, v + side, -1);
    }
  return m;
}

std::vector<Dense> corpus() {
  Dense star(9), diagonal(5);
  for (int i = 0; i < 9; ++i) star(i, i) = 1;
  for (int i = 1; i < 9; ++i) star.set_sym(0, i, 0.1);
  for (int i = 0; i < 5; ++i) diagonal(i, i) = 1;
  return {zav::test::random_spd(40, 2, 41), zav::test::random_spd(70, 4, 42), grid(7), star,
          diagonal};
}

// Vertices eliminated one by one in a random order through the helpers:
// after each step every representative's reachable set, with the vertices
// merged into each member, is its neighbourhood in the elimination graph,
// its degree is that neighbourhood's size plus its own group's other
// vertices, and each merged vertex has its representative's neighbourhood.
TEST(Qmd, HelpersFollowTheEliminationGraph) {
  std::mt19937 gen(5);
  int merged = 0;
  for (const Dense& m : corpus()) {
    Graph gr = graph_of(m);
    QmdGraph g(gr.n, ints(gr.xadj), ints(gr.adjncy));
    Elimination e(m);
    std::vector<std::int32_t> reach;
    auto group_of = [&](std::int32_t r) {
      std::vector<int> out;
      for (std::int32_t u = 1; u <= g.n; ++u)
        if (g.representative(u) == r) out.push_back(u - 1);
      return out;
    };
    for (int step = 0; step < m.n; ++step) {
      std::vector<std::int32_t> alive;
      for (std::int32_t v = 1; v <= g.n; ++v)
        if (!g.eliminated[static_cast<std::size_t>(g.representative(v))] &&
            g.merged_into[static_cast<std::size_t>(v)] == 0)
          alive.push_back(v);
      if (alive.empty()) break;
      const std::int32_t v = alive[gen() % alive.size()];
      zav::spfac::SPFAC_QMD_REACH(g, v, reach);
      for (int u : group_of(v)) e.eliminate(u);
      zav::spfac::SPFAC_QMD_TRANSFORM(g, v, reach);
      zav::spfac::SPFAC_QMD_MERGE(g, reach);
      zav::spfac::SPFAC_QMD_UPDATE(g, reach);
      for (std::int32_t x = 1; x <= g.n; ++x) {
        if (e.gone[static_cast<std::size_t>(x - 1)]) continue;
        const std::int32_t r = g.representative(x);
        ASSERT_FALSE(g.eliminated[static_cast<std::size_t>(r)]);
        std::vector<int> expected = e.neighbours(x - 1), found;
        std::vector<std::int32_t> rx;
        zav::spfac::SPFAC_QMD_REACH(g, r, rx);
        for (std::int32_t y : rx)
          for (int u : group_of(y)) found.push_back(u);
        for (int u : group_of(r))
          if (u != x - 1) found.push_back(u);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected) << "vertex " << x;
        if (r == x)
          EXPECT_EQ(g.degree[static_cast<std::size_t>(x)], static_cast<int>(expected.size()));
      }
      if (HasFailure()) return;
    }
    for (std::int32_t v = 1; v <= g.n; ++v)
      merged += g.merged_into[static_cast<std::size_t>(v)] != 0;
  }
  EXPECT_GT(merged, 0);  // the merging has been exercised
}

// The whole ordering: a permutation pair in which every pivot has the least
// degree of the elimination graph at its step; the subscript bound is room
// enough for the symbolic factorisation in that order.
TEST(Qmd, EveryPivotHasTheLeastDegreeAndTheBoundHoldsTheSubscripts) {
  for (const Dense& m : corpus()) {
    Graph gr = graph_of(m);
    const std::int32_t n = gr.n;
    const auto un = static_cast<std::size_t>(n);
    std::vector<std::int32_t> perm(un), iperm(un);
    std::int64_t nofsub = -1;
    Graph work = gr;
    zav::spfac::SPFAC_QMD(n, ints(work.xadj), ints(work.adjncy), ints(perm), ints(iperm), nofsub);
    for (std::int32_t k = 1; k <= n; ++k)
      ASSERT_EQ(iperm[static_cast<std::size_t>(perm[static_cast<std::size_t>(k - 1)] - 1)], k);
    Elimination e(m);
    for (std::int32_t k = 1; k <= n; ++k) {
      const int p = perm[static_cast<std::size_t>(k - 1)] - 1;
      std::size_t least = un;
      for (int u = 0; u < n; ++u)
        if (!e.gone[static_cast<std::size_t>(u)]) least = std::min(least, e.neighbours(u).size());
      EXPECT_EQ(e.neighbours(p).size(), least) << "pivot " << k;
      e.eliminate(p);
    }
    if (m.n == 5) {  // diagonal: natural order, no subscripts
      EXPECT_EQ(perm, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
      EXPECT_EQ(nofsub, 0);
    }
    // The star: the leaves of degree 1 in turn, until the centre ties with
    // the last leaf and goes first as the lower number.
    if (m.n == 9) {
      EXPECT_EQ(perm, (std::vector<std::int32_t>{2, 3, 4, 5, 6, 7, 8, 1, 9}));
      EXPECT_EQ(nofsub, 8);
    }

    const std::int64_t room = std::max<std::int64_t>(nofsub, 1);
    std::vector<std::int32_t> colstart(un + 1), substart(un + 1),
        subs(static_cast<std::size_t>(room)), reach(un), merge(un), mark(un);
    std::int64_t nze = 0, n_subs = room;
    std::int32_t flag = -1;
    zav::spfac::SPFAC_SYMFAC(n, ints(gr.xadj), ints(gr.adjncy), ints(perm), ints(iperm),
                             ints(colstart), nze, ints(substart), ints(subs), n_subs, ints(reach),
                             ints(merge), ints(mark), flag);
    EXPECT_EQ(flag, 0);
    EXPECT_LE(n_subs, nofsub);
  }
}

}  // namespace
