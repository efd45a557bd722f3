// Entries of the factor that an elimination order gives, for judging
// orderings against the natural order.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/sparse/order/ordering_graphs.h"

namespace zav_test {

inline std::int64_t factor_entries(const OrderGraph& g, const std::vector<std::int32_t>& perm) {
  const int n = g.n;
  std::vector<int> pos(n + 1);
  for (int k = 0; k < n; ++k) pos[perm[k]] = k;
  std::vector<std::vector<char>> a(n, std::vector<char>(n, 0));
  for (int i = 1; i <= n; ++i)
    for (int p = g.xadj(i); p < g.xadj(i + 1); ++p) a[pos[i]][pos[g.adjncy(p)]] = 1;
  std::int64_t count = n;
  for (int k = 0; k < n; ++k) {
    std::vector<int> below;
    for (int r = k + 1; r < n; ++r)
      if (a[r][k]) below.push_back(r);
    count += static_cast<std::int64_t>(below.size());
    for (int r : below)
      for (int c : below) a[r][c] = 1;
  }
  return count;
}

}  // namespace zav_test
