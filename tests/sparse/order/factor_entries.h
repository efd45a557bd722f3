// Entries of the factor that an elimination order gives, for judging
// orderings against each other: the row structures walked up the
// elimination tree (each entry of the factor is visited once).
#pragma once

#include <cstdint>
#include <vector>

#include "tests/sparse/order/ordering_graphs.h"

namespace zav_test {

inline std::int64_t factor_entries(const OrderGraph& g, const std::vector<std::int32_t>& perm) {
  const int n = g.n;
  std::vector<int> pos(n + 1);
  for (int k = 0; k < n; ++k) pos[perm[k]] = k;
  std::vector<int> parent(n, -1), mark(n, -1);
  std::int64_t count = n;
  for (int k = 0; k < n; ++k) {
    // Row k of the factor: from every earlier neighbour up the tree of the
    // columns before k until k or a column already met in this row.
    mark[k] = k;
    const int i = perm[k];
    for (int p = g.xadj(i); p < g.xadj(i + 1); ++p) {
      int j = pos[g.adjncy(p)];
      if (j > k) continue;
      while (mark[j] != k) {
        mark[j] = k;
        ++count;
        if (parent[j] < 0) parent[j] = k;
        j = parent[j];
      }
    }
  }
  return count;
}

}  // namespace zav_test
