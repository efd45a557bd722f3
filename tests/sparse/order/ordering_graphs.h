// Graphs for the ordering tests: the full symmetric adjacency built from a
// list of edges the way the supernodal solver's driver builds it (each edge
// listed under both ends, in the order the edges are given).
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "common/memory/array1.h"

namespace zav_test {

struct OrderGraph {
  std::int32_t n = 0;
  zav::Array1<std::int32_t> xadj, adjncy;
};

inline OrderGraph graph_of(std::int32_t n, const std::vector<std::pair<int, int>>& edges) {
  OrderGraph g;
  g.n = n;
  std::vector<std::int32_t> count(static_cast<std::size_t>(n) + 1, 0);
  for (auto [i, j] : edges) {
    ++count[i];
    ++count[j];
  }
  g.xadj.assign(n + 1);
  g.xadj(1) = 1;
  for (int v = 1; v <= n; ++v) g.xadj(v + 1) = g.xadj(v) + count[v];
  g.adjncy.assign(std::max<std::int32_t>(g.xadj(n + 1) - 1, 0));
  std::vector<std::int32_t> fill(static_cast<std::size_t>(n) + 1, 0);
  for (auto [i, j] : edges) {
    g.adjncy(g.xadj(i) + fill[i]++) = j;
    g.adjncy(g.xadj(j) + fill[j]++) = i;
  }
  return g;
}

inline std::vector<std::pair<int, int>> complete_edges(int n) {
  std::vector<std::pair<int, int>> e;
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) e.emplace_back(i, j);
  return e;
}

// The k x k grid, rows of the grid numbered one after another.
inline std::vector<std::pair<int, int>> grid_edges(int k) {
  std::vector<std::pair<int, int>> e;
  for (int r = 0; r < k; ++r)
    for (int c = 0; c < k; ++c) {
      const int v = r * k + c + 1;
      if (c + 1 < k) e.emplace_back(v, v + 1);
      if (r + 1 < k) e.emplace_back(v, v + k);
    }
  return e;
}

// A seeded random sparse graph: each pair kept with the given probability,
// plus a few rows joined to many others (so that the dense-row handling and
// the supervariable merges have work to do).
inline std::vector<std::pair<int, int>> random_edges(int n, double p, int hubs, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::pair<int, int>> e;
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) {
      const bool hub = i <= hubs && u(rng) < 0.7;
      if (hub || u(rng) < p) e.emplace_back(i, j);
    }
  return e;
}

// An animal model on a dairy-like pedigree: herds, and sires whose progeny
// counts fall off steeply (the first sires have hundreds of progeny), each
// animal joined to its herd, sire and dam and its sire to its dam. A pair
// may stand more than once (a sire and dam with several progeny).
inline std::vector<std::pair<int, int>> dairy_edges(int n, int herd_count, int sires,
                                                    std::mt19937& rng) {
  std::vector<std::pair<int, int>> e;
  const int first = herd_count + sires + 1;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int a = first; a <= n; ++a) {
    e.emplace_back(1 + static_cast<int>(rng() % static_cast<unsigned>(herd_count)), a);
    const int s = herd_count + 1 + static_cast<int>(sires * u(rng) * u(rng) * u(rng));
    e.emplace_back(s, a);
    if (a > first + 10 && rng() % 8 != 0) {
      const int d = first + static_cast<int>(rng() % static_cast<unsigned>(a - first));
      e.emplace_back(d, a);
      e.emplace_back(s, d);
    }
  }
  return e;
}

inline bool is_permutation_pair(const zav::Array1<std::int32_t>& perm,
                                const zav::Array1<std::int32_t>& iperm, std::int32_t n) {
  std::vector<char> seen(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t i = perm(k);
    if (i < 1 || i > n || seen[i]) return false;
    seen[i] = 1;
    if (iperm(i) != k) return false;
  }
  return true;
}

inline std::vector<std::int32_t> values(const zav::Array1<std::int32_t>& a) {
  return {a.begin(), a.end()};
}

}  // namespace zav_test
