// Rows of far-above-average degree, which a minimum-degree ordering sets
// aside and places last (the sires of a large pedigree, the herds of an
// animal model): they would otherwise have their long lists rewalked at
// nearly every pivot step that reaches them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/memory/array1.h"

namespace zav::order {

// The degree from which a row counts as dense: (longest - average) / 10 +
// 10 * average + 1, the longest row at least min(control, n) and the
// average adjacency length per row truncated; a result that is not
// negative and is below 2 or above n_total becomes n_total. control <= 0
// gives n_total (only rows adjacent to every other row).
template <class Int>
Int dense_row_threshold(Int n_total, Int control, Int n, Int longest, Int adjacency_length) {
  Int threshold = n_total;
  if (control > 0) {
    const Int maxrow = std::max(std::min(control, n), longest);
    const auto avg =
        static_cast<Int>(static_cast<double>(adjacency_length) / static_cast<double>(n));
    threshold = (maxrow - avg) / 10 + 10 * avg + 1;
  }
  if (threshold >= 0 && (threshold > n_total || threshold < 2)) threshold = n_total;
  return threshold;
}

// The threshold of the minimum-degree ordering: the formula above, but
// never above max(256, 10 * average + 1 + sqrt(n) / 2). A row is walked
// about once for each of its neighbours that is eliminated, so a row of
// degree d costs about d * d; past sqrt(n) / 2 above the formula's lower
// term it costs more than a quarter of a pass over all rows, and below the
// length from which the kernel keeps a list in summary form (256) it is
// not long at all. The one longest row of a pedigree (a sire with
// thousands of progeny) would otherwise lift the formula above the
// hundreds of rows of popular sires just below it. On small graphs the
// formula itself decides.
std::int32_t ordering_dense_threshold(std::int32_t n, std::int32_t longest,
                                      std::int32_t adjacency_length);

// The graph of the rows that are not dense, renumbered in ascending order,
// with every entry of a dense row left out.
struct SparsePart {
  std::int32_t n = 0;                 // rows kept
  Array1<std::int32_t> xadj, adjncy;  // their graph, as the orderings take it
  Array1<std::int32_t> old_of;        // kept row k is input row old_of(k)
  std::vector<std::int32_t> dense;    // the dense rows, in the order they go last
};

// Splits the graph of an ordering (xadj, adjncy as amd.h describes them)
// when it has more long lists than the kernel keeps in summary form
// (long_list.h) and the threshold above finds dense rows below the order of
// the graph; the dense rows go last by ascending degree, ties by index.
// False (part untouched) otherwise.
bool split_dense_rows(std::int32_t n, const Array1<std::int32_t>& xadj,
                      const Array1<std::int32_t>& adjncy, SparsePart& part);

}  // namespace zav::order
