// The subtrees of a forest that go to single threads: the largest ones
// that fit (a weight summed over the subtree against a limit). Nodes are
// 1..count, each parent numbered above its children (0: a root), and a
// node fits whenever its parent does (as a summed weight does).
//   subtree_roots   the roots of the chosen subtrees, ascending;
//   subtree_ranges  the ranged form, for nodes in postorder (the subtree of
//                   x is the range x - size(x) + 1 .. x): the ranges,
//                   heaviest first, equal weights in ascending order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zav::snldl {

template <class Parent, class Fits>
std::vector<std::int32_t> subtree_roots(std::int32_t count, Parent parent, Fits fits) {
  std::vector<std::int32_t> roots;
  for (std::int32_t x = 1; x <= count; ++x) {
    const std::int32_t p = parent(x);
    if (fits(x) && (p == 0 || !fits(p))) roots.push_back(x);
  }
  return roots;
}

struct SubtreeRange {
  std::int32_t first, root;
  double weight;
};

// The subtrees of weight at most `limit`.
template <class Parent, class Size, class Weight>
std::vector<SubtreeRange> subtree_ranges(std::int32_t count, Parent parent, Size size,
                                         Weight weight, double limit) {
  std::vector<SubtreeRange> out;
  for (const std::int32_t x :
       subtree_roots(count, parent, [&](std::int32_t y) { return weight(y) <= limit; }))
    out.push_back({x - size(x) + 1, x, static_cast<double>(weight(x))});
  std::stable_sort(out.begin(), out.end(), [](const SubtreeRange& a, const SubtreeRange& b) {
    return a.weight > b.weight;
  });
  return out;
}

}  // namespace zav::snldl
