/*
 * Decides whether a graph has rows dense enough to be ordered separately, and if so builds the
 * renumbered graph of the others. Cheap tests on the row lengths come first; then one pass numbers
 * the kept rows and counts their entries, and a second one copies them. Nothing is written to the
 * result until the split is certain.
 */
#include "sparse/order/dense_rows.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sparse/order/long_list.h"

namespace zav::order {

// Needs n >= 1. For n = 10000, 40000 entries and a longest row of 3000, avg = 4 and the formula
// gives 299 + 40 + 1 = 340; the cap is max(256, 40 + 1 + 50) = 256, so 256 is returned.
std::int32_t ordering_dense_threshold(std::int32_t n, std::int32_t longest,
                                      std::int32_t adjacency_length) {
  const std::int32_t formula = dense_row_threshold(n, 1, n, longest, adjacency_length);
  const auto avg =
      static_cast<std::int32_t>(static_cast<double>(adjacency_length) / static_cast<double>(n));
  const auto half_root = static_cast<std::int32_t>(std::sqrt(static_cast<double>(n)) / 2);
  return std::min(formula, std::max(detail::kLongListFrom, 10 * avg + 1 + half_root));
}

bool split_dense_rows(std::int32_t n, const Array1<std::int32_t>& xadj,
                      const Array1<std::int32_t>& adjncy, SparsePart& part) {
  if (n < 3) return false;
  std::int32_t longest = 0, long_lists = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t d = xadj(i + 1) - xadj(i);
    longest = std::max(longest, d);
    long_lists += d >= detail::kLongListFrom;
  }
  // The kernel keeps this many long lists in summary form: as long as they
  // are all it meets, no row needs setting aside.
  if (long_lists <= detail::kLongListSlots) return false;
  const std::int32_t threshold = ordering_dense_threshold(n, longest, xadj(n + 1) - 1);
  // Only rows adjacent to all others would count: none is set aside.
  if (threshold >= n) return false;
  std::vector<std::pair<std::int32_t, std::int32_t>> dense;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t d = xadj(i + 1) - xadj(i);
    // At a threshold of 256 a row with 255 neighbours already counts as dense.
    if (d + 1 >= threshold) dense.emplace_back(d, i);
  }
  if (dense.empty() || dense.size() == static_cast<std::size_t>(n)) return false;
  // -1 marks a dense row, 0 a kept row not yet numbered, a positive value its new number.
  Array1<std::int32_t> new_of(n, 0);
  for (const auto& [d, i] : dense) new_of(i) = -1;
  part.n = n - static_cast<std::int32_t>(dense.size());
  part.old_of.assign(part.n);
  std::int32_t k = 0;
  std::int64_t kept = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    if (new_of(i) < 0) continue;
    new_of(i) = ++k;
    part.old_of(k) = i;
    // Later neighbours are still 0 here, hence >= 0; in the copying pass each kept row has its
    // number, so > 0 selects the same entries.
    for (std::int32_t p = xadj(i); p < xadj(i + 1); ++p) kept += new_of(adjncy(p)) >= 0;
  }
  part.xadj.assign(part.n + 1);
  part.adjncy.assign(static_cast<std::int32_t>(std::max<std::int64_t>(kept, 1)));
  std::int32_t q = 1;
  for (k = 1; k <= part.n; ++k) {
    const std::int32_t i = part.old_of(k);
    part.xadj(k) = q;
    for (std::int32_t p = xadj(i); p < xadj(i + 1); ++p) {
      const std::int32_t j = new_of(adjncy(p));
      if (j > 0) part.adjncy(q++) = j;
    }
  }
  part.xadj(part.n + 1) = q;
  // Pairs sort by degree, then index: (300,7), (300,2), (290,9) become rows 9, 2, 7.
  std::sort(dense.begin(), dense.end());
  part.dense.clear();
  for (const auto& [d, i] : dense) part.dense.push_back(i);
  return true;
}

}  // namespace zav::order
