#include "mme/ll_to_csr.h"

#include <algorithm>
#include <vector>

namespace zav::mme {

std::int32_t MME_TO_CSR(MmeStore& s) {
  const std::int32_t n = s.neq;
  // The elements of the lists in the order the rows are walked, with their
  // columns; moved(c) links, newest first, the elements of rows r < c that
  // lie above the diagonal in column c (they reach their place in row r at
  // the turn of row c, before row c's own elements).
  std::vector<std::int32_t> walk, col, rowstart(static_cast<std::size_t>(std::max(n, 0)) + 2, 0);
  std::vector<std::int32_t> moved_head(rowstart.size(), 0);
  struct Moved {
    std::int32_t element, row, next;
  };
  std::vector<Moved> moved;
  // count[u + 1]: the elements of row u of the upper triangle.
  std::vector<std::int32_t> count(rowstart.size() + 1, 0);
  walk.reserve(static_cast<std::size_t>(std::max(s.nze, 0)));
  col.reserve(walk.capacity());
  for (std::int32_t r = 1; r <= n; ++r) {
    rowstart[r] = static_cast<std::int32_t>(walk.size());
    for (std::int32_t e = s.ifirst(r); e != 0; e = s.inext(e)) {
      const std::int32_t c = s.ivcol(e);
      walk.push_back(e);
      col.push_back(c);
      ++count[static_cast<std::size_t>(std::min(r, c)) + 1];
      if (c > r) {
        moved.push_back({e, r, moved_head[c]});
        moved_head[c] = static_cast<std::int32_t>(moved.size());
      }
    }
  }
  rowstart[static_cast<std::size_t>(std::max(n, 0)) + 1] = static_cast<std::int32_t>(walk.size());
  // The upper rows in order: the diagonal first, then the elements taken at
  // the turns of the later rows in turn order.
  std::vector<std::int32_t> next(count.size(), 0);
  count[1] = 1;
  for (std::int32_t u = 1; u <= n; ++u) count[u + 1] += count[u];
  for (std::int32_t u = 1; u <= n; ++u) next[u] = count[u] + 1;
  const std::int32_t total = static_cast<std::int32_t>(walk.size());
  std::vector<std::int32_t> ja(walk.size());
  std::vector<double> a(walk.size());
  auto put = [&](std::int32_t at, std::int32_t j, std::int32_t e) {
    ja[static_cast<std::size_t>(at) - 1] = j;
    a[static_cast<std::size_t>(at) - 1] = s.zhz(e);
  };
  for (std::int32_t v = 1; v <= n; ++v) {
    for (std::int32_t k = moved_head[v]; k != 0;) {
      const Moved& m = moved[static_cast<std::size_t>(k) - 1];
      put(next[m.row]++, v, m.element);
      k = m.next;
    }
    for (std::int32_t q = rowstart[v]; q < rowstart[v + 1]; ++q) {
      const std::int32_t c = col[q];
      if (c == v) {
        put(count[v], v, walk[q]);
      } else if (c < v) {
        put(next[c]++, v, walk[q]);
      }
    }
  }
  for (std::int32_t u = 1; u <= n; ++u) s.ifirst(u) = count[u];
  s.ifirst(n < 1 ? 1 : n + 1) = total + 1;
  std::copy(ja.begin(), ja.end(), s.ivcol.data());
  std::copy(a.begin(), a.end(), s.zhz.data());
  return total;
}
}  // namespace zav::mme
