#include "prep/core/number_levels.h"

#include <cstdio>

#include "common/listing/listing.h"
#include "common/numeric/heapsort_int.h"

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
      Listing(run).count();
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

  // The stack becomes the list of codes; codes are unique within a tree.
  for (std::int32_t i = 1; i <= n; ++i) w.IN(i) = w.IFL(2, w.IV(i));
  HEAPSORT_INT(n, w.IN, w.IV);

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
