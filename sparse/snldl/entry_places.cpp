#include "sparse/snldl/entry_places.h"

#include <algorithm>

namespace zav::snldl {

bool entry_places(const FactorRef& f, std::span<const std::int32_t> ia,
                  std::span<const std::int32_t> ja, std::size_t values,
                  const Array1<std::int32_t>& iperm, std::vector<std::int64_t>& places) {
  // The entries sorted by the pivot column of their place (counting sort):
  // each supernode then maps its rows once instead of a search in its row
  // list for every entry.
  const std::int32_t n = f.n;
  // start[j + 2] counts the entries of pivot column j; after the sums
  // start[j + 1] is where column j's entries begin, and after the fill
  // below start[j]..start[j + 1] - 1 are column j's entries.
  std::vector<std::int32_t> start(static_cast<std::size_t>(n) + 3, 0);
  for (std::int32_t i = 1; i <= n; ++i) {
    if (!row_in_range(ia, ja.size(), values, i)) return false;
    const std::int32_t p = iperm(i);
    if (p < 1 || p > n) return false;
    for (std::int64_t k = ia[i - 1]; k < ia[i]; ++k) {
      const std::int32_t col = ja[k - 1];
      if (col < 1 || col > n) return false;
      const std::int32_t q = iperm(col);
      if (q < 1 || q > n) return false;
      ++start[static_cast<std::size_t>(std::min(p, q)) + 2];
    }
  }
  for (std::size_t j = 2; j < start.size(); ++j) start[j] += start[j - 1];
  const std::size_t nnz = static_cast<std::size_t>(start.back());
  // For the e-th entry in pivot-column order, the larger pivot position
  // (high half) and the entry number (low half): one word, so that the sort
  // writes one place per entry.
  std::vector<std::uint64_t> sorted(nnz);
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t p = iperm(i);
    for (std::int64_t k = ia[i - 1]; k < ia[i]; ++k) {
      const std::int32_t q = iperm(ja[k - 1]);
      const std::size_t at = static_cast<std::size_t>(start[std::min(p, q) + 1]++);
      sorted[at] = static_cast<std::uint64_t>(std::max(p, q)) << 32 | static_cast<std::uint32_t>(k);
    }
  }
  places.assign(static_cast<std::size_t>(ia[n] - 1), 0);
  // local[r]: the local row of r in the current supernode, valid while
  // owner[r] names it.
  std::vector<std::int32_t> local(static_cast<std::size_t>(n) + 1, 0),
      owner(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t sn = 1; sn <= f.nsuper; ++sn) {
    const std::int32_t first = f.first(sn), c = f.ncols(sn), b = f.nbelow(sn);
    const std::int64_t base = f.xlnz(sn) - 1;
    for (std::int32_t x = 0; x < c; ++x) {
      local[first + x] = x;
      owner[first + x] = sn;
    }
    const std::int32_t* rows = b > 0 ? &f.lindx(f.xlindx(sn)) : nullptr;
    for (std::int32_t x = 0; x < b; ++x) {
      local[rows[x]] = c + x;
      owner[rows[x]] = sn;
    }
    for (std::int32_t col = 0; col < c; ++col) {
      const std::int32_t j = first + col;
      for (std::int32_t e = start[j]; e < start[j + 1]; ++e) {
        const auto r = static_cast<std::int32_t>(sorted[e] >> 32);
        if (owner[r] != sn) return false;
        const auto k = static_cast<std::uint32_t>(sorted[e]);
        places[static_cast<std::size_t>(k) - 1] = base + local_place(f, sn, local[r], col);
      }
    }
  }
  return true;
}

}  // namespace zav::snldl
