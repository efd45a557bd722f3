// The order GENMMD gives on a corpus of seeded graphs of several shapes,
// held as a hash of PERM and IPERM with NOFSUB per case. The values were
// recorded with the plain implementation of the routine (every list scanned
// in full at every step); any faster form must keep them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sparse/spfac/genmmd.h"

namespace {

using Edges = std::vector<std::pair<std::int32_t, std::int32_t>>;  // 1-based, i != j

// A small fixed generator, so that the graphs do not depend on the
// standard library's distributions.
struct Rng {
  // The whole state is this one word, set by Rng{seed}. Equal seeds give equal streams, and a seed
  // of 0 works like any other because next() adds to the state before it mixes.
  std::uint64_t s;
  std::uint64_t next() {
    // The increment is odd, so the state passes through all 2^64 values before it repeats. The
    // shifts and multiplications below only mix a copy and do not feed back into s. Changing any
    // constant here changes the seeded graphs and so the recorded hashes.
    s += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to k - 1. k must be positive: 0 would divide by zero, and a negative k would turn into
  // a huge unsigned divisor. The plain remainder is slightly uneven, which does not matter here,
  // but the graphs depend on this exact reduction.
  std::int32_t below(std::int32_t k) {
    return static_cast<std::int32_t>(next() % static_cast<std::uint64_t>(k));
  }
};

// Vertices are 1 to n, and a vertex that no edge names is isolated. Edges may stand in either
// orientation, in any order and more than once; adjacency() takes them as they are.
struct Graph {
  std::int32_t n = 0;
  Edges edges;
};

// Adjacency as the package builds it: each edge, in the order given, adds j
// to the list of i and i to the list of j.
void adjacency(const Graph& g, std::vector<std::int32_t>& xadj, std::vector<std::int32_t>& adj) {
  // Degrees are counted first so that the lists can be laid end to end in one array. Slot 0 stays
  // unused because vertices count from 1. An edge listed twice counts twice, which keeps repeated
  // neighbours in the lists.
  std::vector<std::int32_t> count(static_cast<std::size_t>(g.n) + 1, 0);
  for (auto [i, j] : g.edges) {
    ++count[static_cast<std::size_t>(i)];
    ++count[static_cast<std::size_t>(j)];
  }
  // xadj holds 1-based starts: the list of vertex v is at positions xadj[v-1] to xadj[v] - 1 of
  // adj, and the last entry is one past the end. For the edges (1,2) (2,3) the counts 1, 2, 1 give
  // xadj = 1, 2, 4, 5 and adj = 2, 1, 3, 2.
  xadj.assign(static_cast<std::size_t>(g.n) + 1, 1);
  for (std::int32_t v = 1; v <= g.n; ++v)
    xadj[static_cast<std::size_t>(v)] =
        xadj[static_cast<std::size_t>(v) - 1] + count[static_cast<std::size_t>(v)];
  // A graph without edges still gets one element, so adj is not empty; its lists have length zero
  // all the same, as xadj is 1 throughout.
  adj.assign(std::max<std::size_t>(1, static_cast<std::size_t>(xadj.back()) - 1), 0);
  // The next free position of each list, still 1-based. The closing entry of xadj is left out
  // because it starts no list.
  std::vector<std::int32_t> at(xadj.begin(), xadj.end() - 1);
  for (auto [i, j] : g.edges) {
    // The inner -1 turns a vertex into an index of at, the outer -1 turns a 1-based position into
    // an index of adj. The increment after use keeps neighbours in the order of the edges, which
    // is what lets shuffled() change the input that GENMMD sees.
    adj[static_cast<std::size_t>(at[static_cast<std::size_t>(i) - 1]++) - 1] = j;
    adj[static_cast<std::size_t>(at[static_cast<std::size_t>(j) - 1]++) - 1] = i;
  }
}

// Upper-triangle entries (i < j) by ascending row, then column.
Graph sorted(Graph g) {
  // Both ends must be put in order before sorting, or (3,1) and (1,3) would count as different
  // edges and both survive the removal of duplicates.
  for (auto& [i, j] : g.edges)
    if (i > j) std::swap(i, j);
  // unique drops only neighbouring equals, hence the sort first. The result depends on the set of
  // edges alone, not on the order in which a generator produced them.
  std::sort(g.edges.begin(), g.edges.end());
  g.edges.erase(std::unique(g.edges.begin(), g.edges.end()), g.edges.end());
  return g;
}

// The edges keep their number and their vertices; only their order and orientation change. Passing
// the result through sorted() would undo the shuffle.
Graph shuffled(Graph g, std::uint64_t seed) {
  Rng r{seed};
  // A Fisher-Yates shuffle from the back: place k - 1 is exchanged with one of the places 0 to k -
  // 1, itself included. It is written out because std::shuffle may give different orders in
  // different libraries. Lists of no or one edge skip the loop.
  for (std::size_t k = g.edges.size(); k > 1; --k)
    std::swap(g.edges[k - 1],
              g.edges[static_cast<std::size_t>(r.below(static_cast<std::int32_t>(k)))]);
  // These draws continue the stream of the shuffle above, so the two loops cannot trade places
  // without changing the result.
  for (auto& [i, j] : g.edges)
    if (r.next() & 1) std::swap(i, j);
  return g;
}

// Each vertex draws per_vertex partners. A draw of the vertex itself is dropped and not repeated,
// and sorted() merges pairs drawn twice, so n * per_vertex is an upper limit on the edges, not
// their number.
Graph random_graph(std::int32_t n, std::int32_t per_vertex, std::uint64_t seed) {
  Rng r{seed};
  Graph g{n, {}};
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t k = 0; k < per_vertex; ++k) {
      // The draw is made before the test for a self-edge, so the generator advances the same n *
      // per_vertex times whatever the outcome.
      const std::int32_t j = 1 + r.below(n);
      if (j != i) g.edges.push_back({i, j});
    }
  return sorted(g);
}

// nz = 1 gives a plane grid: 5-point without diagonals, 9-point with them. The diagonals join
// vertices of the same z only.
Graph grid(std::int32_t nx, std::int32_t ny, std::int32_t nz, bool diagonals) {
  Graph g{nx * ny * nz, {}};
  // x runs fastest, then y, then z, and the numbers start at 1. On the 7 x 6 x 5 grid the point
  // (2, 1, 3) is 1 + 2 + 7 * (1 + 6 * 3) = 136.
  auto id = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
    return 1 + x + nx * (y + ny * z);
  };
  for (std::int32_t z = 0; z < nz; ++z)
    for (std::int32_t y = 0; y < ny; ++y)
      for (std::int32_t x = 0; x < nx; ++x) {
        // Each point is joined only to its successors, so an edge arises once, and the bound
        // checks keep the last point of a line from being joined to the first of the next.
        if (x + 1 < nx) g.edges.push_back({id(x, y, z), id(x + 1, y, z)});
        if (y + 1 < ny) g.edges.push_back({id(x, y, z), id(x, y + 1, z)});
        if (z + 1 < nz) g.edges.push_back({id(x, y, z), id(x, y, z + 1)});
        if (diagonals && x + 1 < nx && y + 1 < ny) {
          // Both diagonals of the cell whose lowest corner is (x, y): this one from the corner
          // itself, the next from its neighbour in x to its neighbour in y.
          g.edges.push_back({id(x, y, z), id(x + 1, y + 1, z)});
          g.edges.push_back({id(x + 1, y, z), id(x, y + 1, z)});
        }
      }
  return sorted(g);
}

// Rows coupled to every other vertex (or to a share of them), as a
// covariable is in the mixed-model equations.
Graph with_dense_rows(Graph g, std::int32_t rows, std::int32_t percent, std::uint64_t seed) {
  Rng r{seed};
  for (std::int32_t k = 0; k < rows; ++k) {
    // The row is drawn from the existing vertices, so g.n does not grow. The same vertex may be
    // drawn twice, which makes rows the largest possible number of dense rows.
    const std::int32_t d = 1 + r.below(g.n);
    // below(100) is at most 99, so 100 percent couples d to all other vertices. The number is
    // drawn even then, but not for v == d, where the first test ends the condition. Edges the
    // graph already had are merged by sorted().
    for (std::int32_t v = 1; v <= g.n; ++v)
      if (v != d && r.below(100) < percent) g.edges.push_back({d, v});
  }
  return sorted(g);
}

// Copies of a graph side by side, with isolated vertices between them.
Graph disjoint(const std::vector<Graph>& parts, std::int32_t isolated_between) {
  Graph g;
  for (const Graph& p : parts) {
    // g.n is still the number of vertices placed before this part, so it serves as the offset and
    // may only be raised after the edges are copied.
    for (auto [i, j] : p.edges) g.edges.push_back({g.n + i, g.n + j});
    // The isolated vertices also follow the last part. For path(3), 40 lone vertices and
    // complete(4) with 5 between, the parts start at 1, 9 and 54 and n becomes 62. The edges are
    // not sorted again, so each part keeps its own edge order.
    g.n += p.n + isolated_between;
  }
  return g;
}

// The pattern of the mixed-model equations of an animal model: a
// covariable, herd effects and animals with records, sires and dams of
// earlier generations (the inverse relationship couples animal, sire and
// dam); the covariable is coupled to every herd and animal.
Graph animal_model(std::int32_t animals, std::int32_t herds, bool covariable, std::uint64_t seed) {
  Rng r{seed};
  // Numbering: the covariable, if there is one, is vertex 1, then come the herds, then the
  // animals. With 3 herds and a covariable, first is 4, herd 2 is vertex 3 and animal 1 is vertex
  // 5.
  const std::int32_t first = (covariable ? 1 : 0) + herds;  // equations before the animals
  Graph g{first + animals, {}};
  for (std::int32_t a = 1; a <= animals; ++a) {
    const std::int32_t h = 1 + r.below(herds), eq = first + a;
    const std::int32_t herd_eq = (covariable ? 1 : 0) + h;
    if (covariable) {
      // Animals of one herd repeat this edge, and sorted() keeps one copy. The covariable uses no
      // random draws, so the same seed gives the same herds and parents with and without it.
      g.edges.push_back({1, herd_eq});
      g.edges.push_back({1, eq});
    }
    g.edges.push_back({herd_eq, eq});
    // Parents come from the last 40 animals, or from all earlier ones while there are fewer. For
    // animal 1 this is 0, which below() cannot take; the test a > 10 in the next lines keeps it
    // from getting there.
    const std::int32_t window = std::min<std::int32_t>(a - 1, 40);
    // A parent lies between a - window and a - 1: 1 to 10 for animal 11, 60 to 99 for animal 100.
    // It is therefore older than the animal. 0 stands for an unknown parent, left so in about 2 of
    // 10 cases for sires and 3 of 10 for dams. The second draw happens only when the first
    // succeeds.
    const std::int32_t sire = a > 10 && r.below(10) < 8 ? a - 1 - r.below(window) : 0;
    const std::int32_t dam = a > 10 && r.below(10) < 7 ? a - 1 - r.below(window) : 0;
    if (sire > 0) g.edges.push_back({eq, first + sire});
    // Sire and dam are drawn independently and can be the same animal. Then one edge is enough
    // here, and the edge between the parents below must be left out because it would join a vertex
    // to itself.
    if (dam > 0 && dam != sire) g.edges.push_back({eq, first + dam});
    if (sire > 0 && dam > 0 && dam != sire) g.edges.push_back({first + sire, first + dam});
  }
  return sorted(g);
}

// A single vertex gives no edges. The edges are already in the order sorted() would give, as in
// star() and complete() below.
Graph path(std::int32_t n) {
  Graph g{n, {}};
  for (std::int32_t i = 1; i < n; ++i) g.edges.push_back({i, i + 1});
  return g;
}

// Vertex 1 is the centre, with degree n - 1; the others have degree 1.
Graph star(std::int32_t n) {
  Graph g{n, {}};
  for (std::int32_t i = 2; i <= n; ++i) g.edges.push_back({1, i});
  return g;
}

// Gives n(n - 1)/2 edges, 66 for n = 12. All vertices have the same degree, so ties alone decide
// the order.
Graph complete(std::int32_t n) {
  Graph g{n, {}};
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = i + 1; j <= n; ++j) g.edges.push_back({i, j});
  return g;
}

// Every edge listed twice (repeated neighbours in the adjacency).
Graph doubled(Graph g) {
  // The length is taken before the loop, which would otherwise chase its own growing end. Elements
  // are reached by index because push_back may move the storage. The result must not go through
  // sorted(), which would remove the copies again.
  const std::size_t k = g.edges.size();
  for (std::size_t e = 0; e < k; ++e) g.edges.push_back(g.edges[e]);
  return g;
}

struct Case {
  std::string name;
  Graph graph;
};

// The position of a case matters twice: golden() is matched by position, six entries per case, and
// the hand-worked graph is filled in as c[8]. A new case belongs at the end, together with its six
// entries in the table; one put in the middle shifts all later comparisons.
std::vector<Case> corpus() {
  std::vector<Case> c;
  c.push_back({"diagonal5", Graph{5, {}}});
  c.push_back({"one", Graph{1, {}}});
  c.push_back({"pair", Graph{2, {{1, 2}}}});
  c.push_back({"star5", star(5)});
  c.push_back({"star200", star(200)});
  c.push_back({"path9", path(9)});
  c.push_back({"path500", path(500)});
  c.push_back({"complete12", complete(12)});
  c.push_back({"hand_mme", Graph{21, {}}});  // filled below
  for (std::int32_t n : {60, 400, 3000})
    for (std::int32_t d : {1, 3, 8}) {
      if (n == 3000 && d == 8) continue;  // long to order, and no shape the others lack
      const std::string tag = std::to_string(n) + "_" + std::to_string(d);
      // The seeds come from n and d, for example 1603 for 60 vertices and 3 draws. The shuffled
      // case below uses another seed, so it is a graph of its own and not this one in another
      // order.
      c.push_back(
          {"random_" + tag, random_graph(n, d, 1000 + static_cast<std::uint64_t>(n) * 10 + d)});
      c.push_back({"random_shuffled_" + tag, shuffled(random_graph(n, d, 77 + n + d), 5 + n)});
    }
  c.push_back({"grid_5pt_12", grid(12, 12, 1, false)});
  c.push_back({"grid_5pt_40x30", grid(40, 30, 1, false)});
  c.push_back({"grid_9pt_25", grid(25, 25, 1, true)});
  c.push_back({"grid_3d_8", grid(8, 8, 8, false)});
  c.push_back({"grid_3d_shuffled", shuffled(grid(7, 6, 5, false), 99)});
  c.push_back({"dense1_random", with_dense_rows(random_graph(800, 2, 11), 1, 100, 12)});
  c.push_back({"dense1_grid", with_dense_rows(grid(30, 30, 1, false), 1, 100, 13)});
  c.push_back({"dense3_random", with_dense_rows(random_graph(1500, 2, 14), 3, 100, 15)});
  c.push_back({"dense10_random", with_dense_rows(random_graph(600, 3, 16), 10, 100, 17)});
  c.push_back({"half_dense4_random", with_dense_rows(random_graph(1000, 2, 18), 4, 50, 19)});
  c.push_back({"sparse_dense_rows", with_dense_rows(random_graph(500, 1, 20), 6, 10, 21)});
  c.push_back(
      {"dense2_shuffled", shuffled(with_dense_rows(random_graph(700, 2, 22), 2, 100, 23), 24)});
  c.push_back({"disjoint_isolated",
               disjoint({random_graph(50, 2, 30), grid(6, 6, 1, false), Graph{7, {}}, star(9),
                         path(15), with_dense_rows(random_graph(80, 2, 31), 1, 100, 32)},
                        3)});
  c.push_back({"mostly_isolated", disjoint({path(3), Graph{40, {}}, complete(4)}, 5)});
  c.push_back({"doubled_random", doubled(random_graph(200, 3, 40))});
  c.push_back({"doubled_dense", doubled(with_dense_rows(random_graph(150, 2, 41), 1, 100, 42))});
  for (std::int32_t a : {50, 300, 2000})
    for (bool cov : {true, false}) {
      const std::string tag = std::to_string(a) + (cov ? "_covariable" : "");
      // The number of herds is a / 40 but at least 3: 3, 7 and 50 for the three sizes. Both values
      // of cov share a seed, so the two graphs of a size differ only by the covariable and the
      // shift of one in the numbering.
      c.push_back({"animal_" + tag,
                   animal_model(a, std::max(3, a / 40), cov, 50 + static_cast<std::uint64_t>(a))});
    }
  c.push_back({"animal_8000_covariable", animal_model(8000, 16, true, 60)});
  c.push_back({"animal_covariable_shuffled", shuffled(animal_model(1500, 10, true, 61), 62)});
  // Larger graphs: many degrees wait for their lists, and the long lists
  // (herds, covariables) are kept indexed.
  c.push_back({"animal_30000_covariable", animal_model(30000, 60, true, 70)});
  c.push_back({"dense2_random_10000", with_dense_rows(random_graph(10000, 2, 72), 2, 100, 73)});
  c.push_back({"doubled_animal_5000", doubled(animal_model(5000, 25, true, 74))});
  // The worked mixed-model equations of the package tests (3 herds, 4
  // seasons, 14 animals with known parents).
  Graph& mme = c[8].graph;
  // The reference above is taken after the last push_back, since a growing vector would leave it
  // dangling. Numbers are 0-based here, with 1 added when an edge is stored: herds 0 to 2, seasons
  // 3 to 6, animals 7 to 20, which makes up the 21 vertices of the case.
  const int herds = 3, seasons = 4, animals = 14, nf = herds + seasons;
  for (int k = 0; k < animals; ++k) {
    const int h = k % herds, s = nf - seasons + (k / 2) % seasons, a = nf + k;
    mme.edges.push_back({h + 1, s + 1});
    mme.edges.push_back({h + 1, a + 1});
    mme.edges.push_back({s + 1, a + 1});
    // Sires are among animals 0 to 3 and dams are 4 or 5, so the two never coincide and both
    // precede their offspring. For k = 7: herd 1, season 6, sire 1, dam 5, stored as the edges
    // (2,7) (2,15) (7,15) (15,9) (15,13) (9,13).
    const int sire = k >= 4 ? (k * 3) % 4 : -1, dam = k >= 6 ? 4 + (k % 2) : -1;
    if (sire >= 0) mme.edges.push_back({a + 1, nf + sire + 1});
    if (dam >= 0) mme.edges.push_back({a + 1, nf + dam + 1});
    if (sire >= 0 && dam >= 0) mme.edges.push_back({nf + sire + 1, nf + dam + 1});
  }
  // Merges repeats: animals 0 and 9 share herd and season, and animals 6 and 10 have the same
  // parents.
  mme = sorted(mme);
  return c;
}

// A tag limit of 0 stands for 2N + 10: tags are recycled many times, and
// the limit stays above every degree (a limit at or below a degree that
// occurs gives no valid order).
struct Settings {
  // delta and the tag limit go to GENMMD as they are, apart from a limit of 0, which order_hash()
  // replaces.
  std::int32_t delta, tag_limit;
};
// Each case runs through these in this order, and golden() relies on it. The first three differ
// only in the tag limit, and their recorded entries agree in each case: recycling tags must not
// alter the order.
constexpr Settings kSettings[] = {{0, 9999999}, {0, 2147483647}, {0, 0},
                                  {1, 9999999}, {3, 9999999},    {-1, 9999999}};

// FNV-1a over PERM, IPERM and NOFSUB.
std::uint64_t order_hash(const Graph& g, Settings s, std::int64_t& nofsub, bool& is_permutation) {
  // The lists are built anew for each call, as are the work arrays below, so nothing one setting
  // leaves behind can reach the next.
  std::vector<std::int32_t> xadj, adj;
  adjacency(g, xadj, adj);
  const auto n = static_cast<std::size_t>(g.n);
  std::vector<std::int32_t> perm(n), iperm(n), a(n), b(n), c(n), d(n);
  // For n = 5 this is 20. A vertex has at most n - 1 distinct neighbours, and at most 2(n - 1)
  // list entries when the edges are doubled, so the limit exceeds both.
  const std::int32_t limit = s.tag_limit > 0 ? s.tag_limit : 2 * g.n + 10;
  // The inverse order comes before the order in the argument list. Both have the same type, so
  // exchanging them would compile and show up only in the hashes.
  zav::spfac::GENMMD(g.n, xadj, adj, iperm, perm, s.delta, a, b, c, d, limit, nofsub);
  std::uint64_t h = 1469598103934665603ull;
  // Whole values are folded in, not single bytes, so the result cannot be compared with a bytewise
  // hash of the same arrays.
  auto add = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  is_permutation = true;
  for (std::size_t k = 0; k < n; ++k) {
    // The range test comes first because perm[k] is then used as an index. If iperm leads back to
    // k + 1 for each k, no value can occur twice in perm, so n values within 1 to n form a
    // permutation. Example: perm = 2, 3, 1 goes with iperm = 3, 1, 2.
    if (perm[k] < 1 || perm[k] > g.n ||
        iperm[static_cast<std::size_t>(perm[k]) - 1] != static_cast<std::int32_t>(k) + 1)
      is_permutation = false;
    // Going through the unsigned 32-bit type keeps a negative entry from being sign-extended, and
    // the hash is still formed when the check above has failed.
    add(static_cast<std::uint32_t>(perm[k]));
  }
  for (std::int32_t v : iperm) add(static_cast<std::uint32_t>(v));
  add(static_cast<std::uint64_t>(nofsub));
  return h;
}

// One line per case and setting: hash, NOFSUB.
struct Golden {
  std::uint64_t hash;
  std::int64_t nofsub;
};

// One entry per pair of case and setting, with the settings running fastest: case c under setting
// s is entry 6c + s. The 52 cases give 312 entries. The table is built on the first call and
// shared afterwards.
const std::vector<Golden>& golden() {
  static const std::vector<Golden> g = {
      {0x04c56c769030e063ull, 0},      {0x04c56c769030e063ull, 0},
      {0x04c56c769030e063ull, 0},      {0x04c56c769030e063ull, 0},
      {0x04c56c769030e063ull, 0},      {0x04c56c769030e063ull, 0},
      {0xa09e304f35ad36ffull, 0},      {0xa09e304f35ad36ffull, 0},
      {0xa09e304f35ad36ffull, 0},      {0xa09e304f35ad36ffull, 0},
      {0xa09e304f35ad36ffull, 0},      {0xa09e304f35ad36ffull, 0},
      {0xa9bd32676af7ec72ull, 1},      {0xa9bd32676af7ec72ull, 1},
      {0xa9bd32676af7ec72ull, 1},      {0xa9bd32676af7ec72ull, 1},
      {0xa9bd32676af7ec72ull, 1},      {0xa9bd32676af7ec72ull, 1},
      {0x04c570769030e72full, 4},      {0x04c570769030e72full, 4},
      {0x04c570769030e72full, 4},      {0x04c570769030e72full, 4},
      {0x04c570769030e72full, 4},      {0x8e863aecd8aa029full, 4},
      {0x7e545c7ff39f428cull, 199},    {0x7e545c7ff39f428cull, 199},
      {0x7e545c7ff39f428cull, 199},    {0x7e545c7ff39f428cull, 199},
      {0x7e545c7ff39f428cull, 199},    {0xe62c46919194fb80ull, 199},
      {0xf9d8bd01c7dbf34bull, 8},      {0xf9d8bd01c7dbf34bull, 8},
      {0xf9d8bd01c7dbf34bull, 8},      {0xe56c88459a853752ull, 11},
      {0xe56c88459a853752ull, 11},     {0xf83741c6646eede7ull, 8},
      {0xebab7f5f35a039b0ull, 499},    {0xebab7f5f35a039b0ull, 499},
      {0xebab7f5f35a039b0ull, 499},    {0xc97945f481ff4eefull, 982},
      {0xc97945f481ff4eefull, 982},    {0x26977316a6e97750ull, 499},
      {0xea76102d00c8f39cull, 11},     {0xea76102d00c8f39cull, 11},
      {0xea76102d00c8f39cull, 11},     {0xea76102d00c8f39cull, 11},
      {0xea76102d00c8f39cull, 11},     {0xea76102d00c8f39cull, 11},
      {0x4b309f4c29c077feull, 75},     {0x4b309f4c29c077feull, 75},
      {0x4b309f4c29c077feull, 75},     {0x4b309f4c29c077feull, 75},
      {0x4b309f4c29c077feull, 75},     {0x7ca0966a263c9914ull, 73},
      {0xe6e7c9a0d934b3d0ull, 63},     {0xe6e7c9a0d934b3d0ull, 63},
      {0xe6e7c9a0d934b3d0ull, 63},     {0x407892d8180c5724ull, 71},
      {0x50456665d6c63a76ull, 77},     {0xbe4c07fc141ddba2ull, 61},
      {0xb09b4ddcd20869b5ull, 56},     {0xb09b4ddcd20869b5ull, 56},
      {0xb09b4ddcd20869b5ull, 56},     {0x5ff7ff4857f0ce0full, 66},
      {0xe2a01e93204308baull, 69},     {0xe3b5240e426a5d51ull, 56},
      {0xcdc231a1c3af0b0full, 314},    {0xcdc231a1c3af0b0full, 314},
      {0xcdc231a1c3af0b0full, 314},    {0xea3cc0006d1ec2bbull, 314},
      {0x6e80bfe3089fc7e6ull, 309},    {0x1468797d374bafe5ull, 320},
      {0xb74919052cdc784dull, 360},    {0xb74919052cdc784dull, 360},
      {0xb74919052cdc784dull, 360},    {0xa9710159e18b8925ull, 344},
      {0xc0d593d2526e957bull, 358},    {0x1ce8661b970c8e2dull, 360},
      {0x78ced1402cd1ec17ull, 446},    {0x78ced1402cd1ec17ull, 446},
      {0x78ced1402cd1ec17ull, 446},    {0x0d0e7f27369d1547ull, 446},
      {0x0035073c8655f573ull, 446},    {0xb3a136835b289b23ull, 446},
      {0x1557281451036fb2ull, 489},    {0x1557281451036fb2ull, 489},
      {0x1557281451036fb2ull, 489},    {0x1557281451036fb2ull, 489},
      {0x4f2085e20f983edeull, 489},    {0x1557281451036fb2ull, 489},
      {0x960c84fc7de0c2b3ull, 402},    {0x960c84fc7de0c2b3ull, 402},
      {0x960c84fc7de0c2b3ull, 402},    {0xdfed79c0f5163236ull, 537},
      {0xb5f37d28d72514e8ull, 571},    {0x72bc3344be96146eull, 401},
      {0xb55b1b37f07212a2ull, 425},    {0xb55b1b37f07212a2ull, 425},
      {0xb55b1b37f07212a2ull, 425},    {0x7153d18134b775b7ull, 530},
      {0x7bf4599f2bf625cdull, 568},    {0xb5da5513dbc3a204ull, 423},
      {0xabfb47e733a13856ull, 3833},   {0xabfb47e733a13856ull, 3833},
      {0xabfb47e733a13856ull, 3833},   {0x07fb64456494f411ull, 3740},
      {0x8d70fc1cbe7ce872ull, 3889},   {0x66b6fae3560a0a66ull, 3833},
      {0x2cca9329a9299647ull, 4002},   {0x2cca9329a9299647ull, 4002},
      {0x2cca9329a9299647ull, 4002},   {0x8ef35b8d15bbf81eull, 3745},
      {0x679d5f93b9f92054ull, 3991},   {0x623dea609845120aull, 3893},
      {0x98f5a4b4c8eba2acull, 6959},   {0x98f5a4b4c8eba2acull, 6959},
      {0x98f5a4b4c8eba2acull, 6959},   {0xa10b8d7f3de3f6d0ull, 6959},
      {0x9c0b44638b746ee8ull, 6959},   {0x59ce5fce66d16f7cull, 6959},
      {0xed3d525d3037ee84ull, 6719},   {0xed3d525d3037ee84ull, 6719},
      {0xed3d525d3037ee84ull, 6719},   {0xf37b4470544d885eull, 6101},
      {0x9ea0cc6bc30a260eull, 6457},   {0x98a06918f514e984ull, 6719},
      {0x2cb793fb7ffa49a1ull, 3100},   {0x2cb793fb7ffa49a1ull, 3100},
      {0x2cb793fb7ffa49a1ull, 3100},   {0xee833a2771c81e1bull, 3874},
      {0x2002cd3bc8deb99aull, 4281},   {0xb6268f5c190ce5d0ull, 3095},
      {0xc65d1bc9f3ebfd16ull, 3061},   {0xc65d1bc9f3ebfd16ull, 3061},
      {0xc65d1bc9f3ebfd16ull, 3061},   {0x726528c274786db5ull, 3968},
      {0xd61b7fced8cf29e7ull, 4326},   {0xa44258c521162874ull, 3059},
      {0x623d82869d080b6cull, 57871},  {0x623d82869d080b6cull, 57871},
      {0x623d82869d080b6cull, 57871},  {0x86d111dceaac59acull, 56851},
      {0xcca2df19dc054c7bull, 60206},  {0x9dd158e9f528db34ull, 56983},
      {0x3008bad7cf12b18full, 53294},  {0x3008bad7cf12b18full, 53294},
      {0x3008bad7cf12b18full, 53294},  {0x3276360669753a95ull, 51512},
      {0x22d874d23d67fbb3ull, 53374},  {0x1957955bfacd364aull, 56097},
      {0x7007482e3893455aull, 633},    {0x7007482e3893455aull, 633},
      {0x7007482e3893455aull, 633},    {0x185d2de745d531d5ull, 620},
      {0xc2646cbd365243ecull, 603},    {0x95f628018aab06b4ull, 627},
      {0xac63862063ff7164ull, 6067},   {0xac63862063ff7164ull, 6067},
      {0xac63862063ff7164ull, 6067},   {0x5ecadb4576bdcf30ull, 6131},
      {0x0b2686d21769586bull, 6146},   {0x941a8893cd1d9ff4ull, 6091},
      {0xbbab782c8b3fda21ull, 3766},   {0xbbab782c8b3fda21ull, 3766},
      {0xbbab782c8b3fda21ull, 3766},   {0xfef38282518227d8ull, 3773},
      {0x542199f5e6f2eca8ull, 3781},   {0xf049198a79eb3b81ull, 3750},
      {0x587a84df0942bcd0ull, 4027},   {0x587a84df0942bcd0ull, 4027},
      {0x587a84df0942bcd0ull, 4027},   {0x90bf945479e828c0ull, 4027},
      {0x4ef02a2761b13791ull, 4172},   {0xb04dce20ebd0353cull, 4123},
      {0x2c7cfe43ea8fc127ull, 1434},   {0x2c7cfe43ea8fc127ull, 1434},
      {0x2c7cfe43ea8fc127ull, 1434},   {0x8c5bbd6e87a12e9full, 1434},
      {0x1b2207c99f48cb84ull, 1371},   {0x2e3b1d1308c867d4ull, 1411},
      {0x29e37a2447331e94ull, 7147},   {0x29e37a2447331e94ull, 7147},
      {0x29e37a2447331e94ull, 7147},   {0x979f8597741c8102ull, 6525},
      {0x52021c7b1bd72475ull, 6616},   {0x0aef0c3ec0324e6eull, 7021},
      {0xc1ef88ac3e4445a9ull, 5164},   {0xc1ef88ac3e4445a9ull, 5164},
      {0xc1ef88ac3e4445a9ull, 5164},   {0x885e8fb33dc7795full, 5130},
      {0x8550a6c346131e5bull, 5126},   {0xebfd0dc2280c00beull, 5221},
      {0x9f93022e7038d587ull, 16474},  {0x9f93022e7038d587ull, 16474},
      {0x9f93022e7038d587ull, 16474},  {0xe45344b18047f85bull, 18670},
      {0x1983f1754c5a5448ull, 18875},  {0xc4222b487aa7e67aull, 17517},
      {0x7ae3c99010858483ull, 10646},  {0x7ae3c99010858483ull, 10646},
      {0x7ae3c99010858483ull, 10646},  {0x91c46be3f0f347d8ull, 10723},
      {0x25c470b657160f86ull, 10761},  {0x8c0a656b363ba4b3ull, 11046},
      {0xf89a4612a2a1d9efull, 10250},  {0xf89a4612a2a1d9efull, 10250},
      {0xf89a4612a2a1d9efull, 10250},  {0x1146c18e92886c42ull, 10881},
      {0x4b6f25b3c456a53bull, 10442},  {0x6aa015efac326448ull, 10559},
      {0x449a01b49557bd7bull, 1298},   {0x449a01b49557bd7bull, 1298},
      {0x449a01b49557bd7bull, 1298},   {0x235ef47c23788e6full, 1302},
      {0xa627a62740b9c7b1ull, 1360},   {0x0735cbbaf4ab8f11ull, 1292},
      {0xc0e5721251d57d7full, 6990},   {0xc0e5721251d57d7full, 6990},
      {0xc0e5721251d57d7full, 6990},   {0x597bf24a2c290ca1ull, 6744},
      {0xe88b62b5be9044d5ull, 6192},   {0xe201d5ef25451ef2ull, 6837},
      {0x1485df5e46fcadeeull, 737},    {0x1485df5e46fcadeeull, 737},
      {0x1485df5e46fcadeeull, 737},    {0xcf68fb3fb5104148ull, 735},
      {0x64ac0be0775b49ebull, 758},    {0xc2867f9e8f04bb1bull, 730},
      {0xd479b3aa067f0606ull, 5},      {0xd479b3aa067f0606ull, 5},
      {0xd479b3aa067f0606ull, 5},      {0xd479b3aa067f0606ull, 5},
      {0x6e4072e554d29f1aull, 5},      {0x77e09cd5c43a5e8eull, 5},
      {0x47a4ec312c2d2b33ull, 1886},   {0x47a4ec312c2d2b33ull, 1886},
      {0x47a4ec312c2d2b33ull, 1886},   {0x73496c3265038d6dull, 1908},
      {0x5c96db2a065fb735ull, 1948},   {0x8b0923821453537bull, 1918},
      {0x80ae66344703d7c3ull, 1066},   {0x80ae66344703d7c3ull, 1066},
      {0x80ae66344703d7c3ull, 1066},   {0xea92e482f15c597dull, 1068},
      {0xf607f8201211aa94ull, 1051},   {0x1d64bbd418b0ce43ull, 1062},
      {0xf53ed94404fb721cull, 215},    {0xf53ed94404fb721cull, 215},
      {0xf53ed94404fb721cull, 215},    {0x2983c3d85c2c04e1ull, 220},
      {0x65cbbe87aa3b9198ull, 227},    {0x472548f824fecdf1ull, 208},
      {0xcd69f3a097e9853full, 168},    {0xcd69f3a097e9853full, 168},
      {0xcd69f3a097e9853full, 168},    {0xe4ea044698d7edb2ull, 171},
      {0x4f8009fbda9c60ddull, 178},    {0x9d4d0d5d8f892bfdull, 162},
      {0xc0042bee4bee27baull, 2169},   {0xc0042bee4bee27baull, 2169},
      {0xc0042bee4bee27baull, 2169},   {0xefb21793e5542e32ull, 2193},
      {0x303daf12dfeb8e87ull, 2150},   {0x5700852c7933ea0aull, 2149},
      {0x5af6eb38c44300c9ull, 1896},   {0x5af6eb38c44300c9ull, 1896},
      {0x5af6eb38c44300c9ull, 1896},   {0x002f972967c87943ull, 1918},
      {0x30ba356664b40eafull, 1878},   {0xcae3884fa8e5286cull, 1875},
      {0x0ff88a683593fd36ull, 22981},  {0x0ff88a683593fd36ull, 22981},
      {0x0ff88a683593fd36ull, 22981},  {0x04200554937de211ull, 23220},
      {0xf12d711bf74c24a7ull, 23346},  {0xee8ad67977010fcaull, 23729},
      {0xc80c91b458583b91ull, 21168},  {0xc80c91b458583b91ull, 21168},
      {0xc80c91b458583b91ull, 21168},  {0x90a4eac1d2144974ull, 21403},
      {0x0e9ddc049cb4abc3ull, 21526},  {0x799e682ad17524f2ull, 21909},
      {0x002cae26568414f6ull, 70263},  {0x002cae26568414f6ull, 70263},
      {0x002cae26568414f6ull, 70263},  {0x6c1aaf90ed1c6b30ull, 70609},
      {0xe3b71310ac82bdf3ull, 71044},  {0xace05ad9f801e330ull, 70145},
      {0xc41f6ad93ff8876dull, 12124},  {0xc41f6ad93ff8876dull, 12124},
      {0xc41f6ad93ff8876dull, 12124},  {0x267c8cc02e8cc0baull, 12045},
      {0x75e9d7f6bd8e24fdull, 12036},  {0x0775fd5a9c5e3700ull, 12139},
      {0x3bdbd3cda35647c1ull, 369414}, {0x3bdbd3cda35647c1ull, 369414},
      {0x3bdbd3cda35647c1ull, 369414}, {0xbb51031412a27884ull, 367689},
      {0x83668e0096eab726ull, 370331}, {0xe959c6741f0231f7ull, 371020},
      {0x9f367ce515921412ull, 226253}, {0x9f367ce515921412ull, 226253},
      {0x9f367ce515921412ull, 226253}, {0x6b9af3c9fca73281ull, 211032},
      {0xcec208dac633d24eull, 231577}, {0xa0661024d3554cd4ull, 194787},
      {0xdf1ad3b4844c64d6ull, 54529},  {0xdf1ad3b4844c64d6ull, 54529},
      {0xdf1ad3b4844c64d6ull, 54529},  {0xeaab43c691020471ull, 54924},
      {0x818f2e08ca4652d3ull, 54706},  {0x4da30aa5882672b3ull, 55310},
  };
  return g;
}

TEST(GenmmdCorpus, OrdersAreThoseRecorded) {
  const std::vector<Case> cases = corpus();
  const auto& want = golden();
  std::size_t k = 0;
  std::string table;
  for (const Case& c : cases)
    for (Settings s : kSettings) {
      std::int64_t nofsub = 0;
      bool is_permutation = false;
      const std::uint64_t h = order_hash(c.graph, s, nofsub, is_permutation);
      // Checked apart from the hash, so a result that is no order at all can be told from a valid
      // order that merely differs.
      EXPECT_TRUE(is_permutation) << c.name << " delta " << s.delta << " limit " << s.tag_limit;
      char line[96];
      // Each line has the form of an entry in golden(), so the output can be pasted there. The
      // longest possible line is well below 96 characters.
      std::snprintf(line, sizeof line, "      {0x%016llxull, %lld},\n",
                    static_cast<unsigned long long>(h), static_cast<long long>(nofsub));
      table += line;
      // Cases without a recorded entry are still run and added to the table, but not compared; the
      // guard keeps the index within the vector.
      if (k < want.size()) {
        EXPECT_EQ(h, want[k].hash) << c.name << " delta " << s.delta << " limit " << s.tag_limit;
        EXPECT_EQ(nofsub, want[k].nofsub)
            << c.name << " delta " << s.delta << " limit " << s.tag_limit;
      }
      ++k;
    }
  // Fails when the corpus and the table differ in length, and only then prints all computed
  // entries. A wrong hash at equal lengths is reported above without the table. The checks in the
  // loop are EXPECT and not ASSERT, so the table is complete even after failures.
  EXPECT_EQ(k, want.size()) << "recorded table:\n" << table;
}

}  // namespace
