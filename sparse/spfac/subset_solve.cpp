/*
 * Solves with the factor while visiting only the nodes on the tree paths of the listed equations.
 * Parents come from the factor's pattern, the lists are walked into segments that share no node,
 * and the solve runs over those segments. The order of segments carries the dependencies: forward
 * goes from the last to the first, backward from the first to the last.
 */
#include "sparse/spfac/subset_solve.h"

namespace zav::spfac {

void SPFAC_TREE_PARENTS(const Factor& f, Ints1 parent) {
  for (std::int32_t j = 1; j <= f.n; ++j)
    parent(j) = f.begin(j) < f.end(j) ? f.subs(f.substart(j)) : 0;
}

// With parents 1->3, 2->3, 3->0 and the list 1, 2, PATH becomes 1, 3, 2 and PTR 1, 3, 4, and 3 is
// returned. A node listed twice gets an empty segment.
std::int64_t SPFAC_PATHS(Ints1 list, std::int32_t n, Ints1 ptr, Ints1 path, Ints1 parent,
                         Ints1 marker) {
  std::int64_t next = 1;
  for (std::int32_t m = 1; m <= n; ++m) {
    ptr(m) = static_cast<std::int32_t>(next);
    for (std::int32_t node = list(m); node != 0 && marker(node) != -1; node = parent(node)) {
      marker(node) = -1;
      path(next) = node;
      ++next;
    }
  }
  ptr(n + 1) = static_cast<std::int32_t>(next);
  for (std::int64_t q = 1; q < next; ++q) marker(path(q)) = 0;
  return next - 1;
}

std::int64_t count_path_nodes(const std::int32_t* list, std::int32_t n, Ints1 iperm, Ints1 parent,
                              Ints1 marker) {
  std::int64_t count = 0;
  for (std::int32_t m = 0; m < n; ++m)
    for (std::int32_t node = iperm(list[m]); node != 0 && marker(node) != -1; node = parent(node)) {
      marker(node) = -1;
      ++count;
    }
  // Walks the same paths again to clear the marks; stopping at a cleared node is enough, since the
  // walk that cleared it went on to clear everything above it.
  for (std::int32_t m = 0; m < n; ++m)
    for (std::int32_t node = iperm(list[m]); node != 0 && marker(node) == -1; node = parent(node))
      marker(node) = 0;
  return count;
}

void SPFAC_ZERO_PATHS(Reals1 w, Ints1 path, Ints1 ptr, std::int32_t n) {
  for (std::int64_t q = 1; q < ptr(n + 1); ++q) w.set(path(q), 0.0);
}

void SPFAC_SUBSET_SOLVE(Ints1 fpath, Ints1 fptr, std::int32_t nf_items, Ints1 bpath, Ints1 bptr,
                        std::int32_t nb_items, const Factor& f, Reals1 w) {
  // A later segment may end below a node of an earlier one, so it must go first: in the example of
  // SPFAC_PATHS, node 2 updates node 3 before 3 is used.
  for (std::int32_t m = nf_items; m >= 1; --m) {
    for (std::int64_t q = fptr(m); q < fptr(m + 1); ++q) {
      const std::int32_t j = fpath(q);
      const double wj = w(j);
      const std::int64_t sh = f.shift(j);
      for (std::int64_t p = f.begin(j); p < f.end(j); ++p) w.add(f.subs(sh + p), f.values(p) * wj);
    }
    for (std::int64_t q = fptr(m); q < fptr(m + 1); ++q) {
      const std::int32_t j = fpath(q);
      w.set(j, w(j) * f.diag(j));
    }
  }
  // Each node needs the finished values of its ancestors, hence ascending segments, each read from
  // its root end.
  for (std::int32_t m = 1; m <= nb_items; ++m)
    for (std::int64_t q = std::int64_t{bptr(m + 1)} - 1; q >= bptr(m); --q) {
      const std::int32_t j = bpath(q);
      double t = w(j);
      const std::int64_t sh = f.shift(j);
      for (std::int64_t p = f.begin(j); p < f.end(j); ++p) t += f.values(p) * w(f.subs(sh + p));
      w.set(j, t);
    }
}

}  // namespace zav::spfac
