#include "sparse/snldl/symbolic/entry_places.h"

#include <omp.h>

#include <algorithm>

namespace zav::snldl {

namespace {

// Rows first..last of the caller's matrix, one slice of the work of a
// thread.
struct RowSlice {
  std::int32_t first = 1, last = 0;
  // Entries per pivot column (index = column); after the sums, where the
  // slice's next entry of that column goes.
  std::vector<std::int32_t> next;
  bool valid = true;
};

// Counts the slice's entries by the pivot column of their place, checking
// its rows, columns and pivot positions on the way.
void count_slice(std::span<const std::int32_t> ia, std::span<const std::int32_t> ja,
                 std::size_t values, const Array1<std::int32_t>& iperm, std::int32_t n,
                 RowSlice& s) {
  s.next.assign(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t i = s.first; i <= s.last; ++i) {
    const std::int32_t p = iperm(i);
    if (!row_in_range(ia, ja.size(), values, i) || p < 1 || p > n) {
      s.valid = false;
      return;
    }
    for (std::int64_t k = ia[i - 1]; k < ia[i]; ++k) {
      const std::int32_t col = ja[k - 1];
      if (col < 1 || col > n) {
        s.valid = false;
        return;
      }
      const std::int32_t q = iperm(col);
      if (q < 1 || q > n) {
        s.valid = false;
        return;
      }
      ++s.next[static_cast<std::size_t>(std::min(p, q))];
    }
  }
}

// start[j]..start[j + 1] - 1 are pivot column j's entries, the slices' in
// the order of the slices; each slice's next[j] becomes where its first
// entry of column j goes. The entries of valid rows fit 4 bytes.
inline std::vector<std::int32_t> column_starts(std::int32_t n, std::vector<RowSlice>& slice) {
  std::vector<std::int32_t> start(static_cast<std::size_t>(n) + 2, 0);
  std::int32_t at = 0;
  for (std::size_t j = 1; j <= static_cast<std::size_t>(n); ++j) {
    start[j] = at;
    for (RowSlice& s : slice) {
      const std::int32_t count = s.next[j];
      s.next[j] = at;
      at += count;
    }
  }
  start[static_cast<std::size_t>(n) + 1] = at;
  return start;
}

// For the e-th entry in pivot-column order, the larger pivot position (high
// half) and the entry number (low half): one word, so that the sort writes
// one place per entry.
inline std::vector<std::uint64_t> sorted_entries(std::span<const std::int32_t> ia,
                                                 std::span<const std::int32_t> ja,
                                                 const Array1<std::int32_t>& iperm,
                                                 std::vector<RowSlice>& slice, std::size_t nnz) {
  std::vector<std::uint64_t> sorted(nnz);
  const auto slices = static_cast<std::int32_t>(slice.size());
#pragma omp parallel for schedule(static, 1)
  for (std::int32_t t = 0; t < slices; ++t) {
    RowSlice& s = slice[static_cast<std::size_t>(t)];
    for (std::int32_t i = s.first; i <= s.last; ++i) {
      const std::int32_t p = iperm(i);
      for (std::int64_t k = ia[i - 1]; k < ia[i]; ++k) {
        const std::int32_t q = iperm(ja[k - 1]);
        const auto e = static_cast<std::size_t>(s.next[static_cast<std::size_t>(std::min(p, q))]++);
        sorted[e] =
            static_cast<std::uint64_t>(std::max(p, q)) << 32 | static_cast<std::uint32_t>(k);
      }
    }
  }
  return sorted;
}

// Each supernode maps its rows once and places its columns' entries, on the
// run's threads. Returns false when an entry's row is not in its column's
// supernode.
inline bool place_entries(const FactorRef& f, const std::vector<std::int32_t>& start,
                          const std::vector<std::uint64_t>& sorted,
                          std::vector<std::int64_t>& places) {
  const std::int32_t n = f.n;
  bool all_found = true;
#pragma omp parallel
  {
    // local[r]: the local row of r in the current supernode, valid while
    // owner[r] names it.
    std::vector<std::int32_t> local(static_cast<std::size_t>(n) + 1, 0),
        owner(static_cast<std::size_t>(n) + 1, 0);
    bool found = true;
#pragma omp for schedule(dynamic, 256)
    for (std::int32_t sn = 1; sn <= f.nsuper; ++sn) {
      if (!found) continue;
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
      for (std::int32_t col = 0; col < c && found; ++col) {
        const std::int32_t j = first + col;
        for (std::int32_t e = start[j]; e < start[j + 1]; ++e) {
          const auto r = static_cast<std::int32_t>(sorted[e] >> 32);
          if (owner[r] != sn) {
            found = false;
            break;
          }
          const auto k = static_cast<std::uint32_t>(sorted[e]);
          places[static_cast<std::size_t>(k) - 1] = base + local_place(f, sn, local[r], col);
        }
      }
    }
    if (!found) {
#pragma omp atomic write
      all_found = false;
    }
  }
  return all_found;
}

}  // namespace

bool entry_places(const FactorRef& f, std::span<const std::int32_t> ia,
                  std::span<const std::int32_t> ja, std::size_t values,
                  const Array1<std::int32_t>& iperm, std::vector<std::int64_t>& places) {
  // The entries sorted by the pivot column of their place (counting sort):
  // each supernode then maps its rows once instead of a search in its row
  // list for every entry. The rows are counted and sorted in slices, the
  // supernodes mapped, each on the run's threads; every place depends on its
  // entry alone, so the places are the same whatever the threads.
  const std::int32_t n = f.n;
  if (n < 1) {
    places.clear();
    return true;
  }
  const std::int32_t slices = std::clamp(omp_get_max_threads(), 1, std::max(1, n / 4096));
  std::vector<RowSlice> slice(static_cast<std::size_t>(slices));
  for (std::int32_t t = 0; t < slices; ++t) {
    RowSlice& s = slice[static_cast<std::size_t>(t)];
    s.first = static_cast<std::int32_t>(static_cast<std::int64_t>(n) * t / slices) + 1;
    s.last = static_cast<std::int32_t>(static_cast<std::int64_t>(n) * (t + 1) / slices);
  }
#pragma omp parallel for schedule(static, 1)
  for (std::int32_t t = 0; t < slices; ++t)
    count_slice(ia, ja, values, iperm, n, slice[static_cast<std::size_t>(t)]);
  for (const RowSlice& s : slice)
    if (!s.valid) return false;
  const std::vector<std::int32_t> start = column_starts(n, slice);
  const auto nnz = static_cast<std::size_t>(start[static_cast<std::size_t>(n) + 1]);
  const std::vector<std::uint64_t> sorted = sorted_entries(ia, ja, iperm, slice, nnz);
  slice.clear();
  places.assign(static_cast<std::size_t>(ia[n] - 1), 0);
  return place_entries(f, start, sorted, places);
}

}  // namespace zav::snldl
