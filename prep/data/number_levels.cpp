#include "prep/data/number_levels.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace zav::prep::data {

void NUMBER_LEVELS(WorkArrays& w, RunContext& run, std::int32_t root, std::int32_t& head,
                   std::int32_t start, std::int32_t& count) {
  count = start;
  if (root == 0) return;

  // Depth-first walk: IN is the stack of rows still to visit, IV the rows
  // collected in visiting order.
  std::int32_t depth = 0;
  std::int32_t k = 0;
  w.IN(++depth) = root;
  while (depth > 0) {
    const std::int32_t row = w.IN(depth--);
    if (k + 1 > w.MAXNRM) {
      std::printf(" k,size(in),iptr :  %11d %11d %11d\n", k + 1, w.MAXNRM, row);
      ++run.line_count;
      ALLOC_MAXNRM(w, run, 1);
    }
    w.IV(++k) = row;
    for (std::int32_t link = kIflLinkOffset; link <= kIflLinkOffset + 1; ++link) {
      const std::int32_t child = w.IFL(link, row);
      if (child != 0) {
        if (depth >= w.MAXNRM) ALLOC_MAXNRM(w, run, 1);
        w.IN(++depth) = child;
      }
      if (depth > w.MAXNRM - 2 || k >= w.MAXNRM) ALLOC_MAXNRM(w, run, 1);
    }
  }
  const std::int32_t n = k;

  // Codes are unique within a tree, so the order is fully determined.
  std::vector<std::pair<std::int32_t, std::int32_t>> keyed(static_cast<std::size_t>(n));
  for (std::int32_t i = 1; i <= n; ++i) keyed[i - 1] = {w.IFL(2, w.IV(i)), w.IV(i)};
  std::sort(keyed.begin(), keyed.end());
  for (std::int32_t i = 1; i <= n; ++i) {
    w.IN(i) = keyed[i - 1].first;
    w.IV(i) = keyed[i - 1].second;
  }

  head = w.IV(1);
  for (std::int32_t i = 1; i < n; ++i) {
    w.IFL(1, w.IV(i)) = w.IV(i + 1);
    w.IFL(4, w.IV(i)) = start + i;
  }
  w.IFL(1, w.IV(n)) = 0;
  w.IFL(4, w.IV(n)) = start + n;
  count = start + n;
}

}  // namespace zav::prep::data
