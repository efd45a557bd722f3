#include "sparse/snldl/symbolic/snldl_symbolic.h"

#include <omp.h>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "sparse/snldl/factor/panel_index.h"
#include "sparse/snldl/schedule/subtrees.h"
#include "sparse/snldl/schedule/thread_policy.h"
#include "sparse/snldl/state/snldl_timing.h"
#include "sparse/snldl/symbolic/snldl_ordering.h"

namespace zav::snldl {

namespace {

constexpr std::int64_t kMaxEntries = 2147483647;
using thread_policy::kSharedLoop;

// Entries of a root of ncols columns in panels under the panel size t.
std::int64_t panel_size_of(std::int64_t ncols, std::int64_t t) {
  return root_size(ncols, root_panel_width(ncols, t));
}

bool panel_stored(std::int64_t ncols, std::int64_t nbelow) {
  return nbelow == 0 && ncols >= 2;
}

// A counting sort on the run's threads: `pairs(first, last, f)` calls
// f(bucket, value) for the pairs of items first..last in their order; the
// items are taken in slices of consecutive items, and within a bucket the
// slices' values follow each other in the order of the slices, so every
// bucket lists its values as one pass over all items would.
class SlicedBuckets {
 public:
  SlicedBuckets(std::int32_t items, std::int32_t buckets)
      : buckets_(buckets),
        slices_(std::clamp(omp_get_max_threads(), 1, std::max(1, items / 8192))),
        next_(static_cast<std::size_t>(slices_)) {
    for (std::int32_t t = 0; t <= slices_; ++t)
      bounds_.push_back(static_cast<std::int32_t>(static_cast<std::int64_t>(items) * t / slices_));
  }

  // Counts the pairs per bucket; returns their number.
  template <class Pairs>
  std::int64_t count(Pairs pairs) {
#pragma omp parallel for schedule(static, 1)
    for (std::int32_t t = 0; t < slices_; ++t) {
      std::vector<std::int32_t>& c = next_[static_cast<std::size_t>(t)];
      c.assign(static_cast<std::size_t>(buckets_) + 1, 0);
      pairs(bounds_[t] + 1, bounds_[t + 1],
            [&c](std::int32_t bucket, std::int32_t) { ++c[static_cast<std::size_t>(bucket)]; });
    }
    std::int64_t total = 0;
    for (const std::vector<std::int32_t>& c : next_)
      for (std::int32_t b = 1; b <= buckets_; ++b) total += c[static_cast<std::size_t>(b)];
    return total;
  }

  // start[b] (1-based, b = 1..buckets + 1) where bucket b begins; then the
  // values into out(start[b]..).
  template <class Pairs>
  void fill(Pairs pairs, Array1<std::int32_t>& start, Array1<std::int32_t>& out) {
    std::int32_t at = 1;
    for (std::int32_t b = 1; b <= buckets_; ++b) {
      start(b) = at;
      for (std::vector<std::int32_t>& c : next_) {
        const std::int32_t k = c[static_cast<std::size_t>(b)];
        c[static_cast<std::size_t>(b)] = at;
        at += k;
      }
    }
    start(buckets_ + 1) = at;
    // Indexed from out's first element: out may be empty (no pairs), and a
    // pointer before its storage would not be one.
    std::int32_t* const o = out.data();
    const std::int64_t lo = out.lo();
#pragma omp parallel for schedule(static, 1)
    for (std::int32_t t = 0; t < slices_; ++t) {
      std::vector<std::int32_t>& c = next_[static_cast<std::size_t>(t)];
      pairs(bounds_[t] + 1, bounds_[t + 1], [&c, o, lo](std::int32_t bucket, std::int32_t value) {
        o[c[static_cast<std::size_t>(bucket)]++ - lo] = value;
      });
    }
  }

 private:
  std::int32_t buckets_;
  std::int32_t slices_;
  std::vector<std::int32_t> bounds_;
  std::vector<std::vector<std::int32_t>> next_;  // per slice, per bucket
};

}  // namespace

void snldl_row_lists(std::int32_t n, const Array1<std::int32_t>& ia, const Array1<std::int32_t>& ja,
                     const Array1<std::int32_t>& iperm, Array1<std::int32_t>& xadj,
                     Array1<std::int32_t>& adjncy) {
  xadj.assign(std::max(n, 0) + 1, 0);
  xadj(1) = 1;
  if (n < 1) {
    adjncy.assign(0);
    return;
  }
  // Every off-diagonal entry in range of rows first..last as f(larger,
  // smaller) of its ordered row and column.
  const auto pairs = [&](std::int32_t first, std::int32_t last, auto&& f) {
    for (std::int32_t i = first; i <= last; ++i) {
      const std::int32_t pi = iperm(i);
      for (std::int32_t k = ia(i); k < ia(i + 1); ++k) {
        const std::int32_t j = ja(k);
        if (j < 1 || j > n) continue;
        const std::int32_t pj = iperm(j);
        if (pi != pj) f(std::max(pi, pj), std::min(pi, pj));
      }
    }
  };
  SlicedBuckets b(n, n);
  const std::int64_t total = b.count(pairs);
  if (total + 1 > kMaxEntries) throw std::bad_alloc();
  adjncy.assign(total, 0);
  b.fill(pairs, xadj, adjncy);
}

void snldl_column_lists(std::int32_t n, const Array1<std::int32_t>& xrow,
                        const Array1<std::int32_t>& rows, const Array1<std::int32_t>& post,
                        Array1<std::int32_t>& xadj, Array1<std::int32_t>& adjncy) {
  xadj.assign(std::max(n, 0) + 1, 0);
  xadj(1) = 1;
  adjncy.assign(rows.size(), 0);
  if (n < 1) return;
  std::vector<std::int32_t> ipost(static_cast<std::size_t>(n) + 1);
  for (std::int32_t k = 1; k <= n; ++k) ipost[post(k)] = k;
  // Rows taken in the new order, so every column's list comes out ascending.
  const auto pairs = [&](std::int32_t first, std::int32_t last, auto&& f) {
    for (std::int32_t k = first; k <= last; ++k) {
      const std::int32_t v = post(k);
      for (std::int32_t p = xrow(v); p < xrow(v + 1); ++p) f(ipost[rows(p)], k);
    }
  };
  SlicedBuckets b(n, n);
  (void)b.count(pairs);
  b.fill(pairs, xadj, adjncy);
}

void snldl_etree(std::int32_t n, const Array1<std::int32_t>& xadj,
                 const Array1<std::int32_t>& adjncy, Array1<std::int32_t>& parent) {
  Array1<std::int32_t> ancestor(n, 0);
  for (std::int32_t j = 1; j <= n; ++j) {
    parent(j) = 0;
    ancestor(j) = 0;
    for (std::int32_t p = xadj(j); p < xadj(j + 1); ++p) {
      std::int32_t i = adjncy(p);
      if (i >= j) continue;
      while (true) {
        const std::int32_t r = ancestor(i);
        if (r == j) break;
        ancestor(i) = j;
        if (r == 0) {
          parent(i) = j;
          break;
        }
        i = r;
      }
    }
  }
}

void snldl_postorder(std::int32_t n, const Array1<std::int32_t>& parent,
                     Array1<std::int32_t>& post) {
  // The depth-first postorder (roots and children ascending) from the
  // subtree sizes: every child has a larger parent, so one pass up gives
  // the sizes and each child's place after its smaller siblings, one pass
  // down where each subtree starts; a node comes last in its subtree.
  Array1<std::int32_t> size(n, 1), offset(n, 0), start(n, 0), taken(n, 0);
  for (std::int32_t j = 1; j <= n; ++j) {
    const std::int32_t p = parent(j);
    if (p != 0) size(p) += size(j);
  }
  std::int32_t roots = 0;
  for (std::int32_t j = 1; j <= n; ++j) {
    const std::int32_t p = parent(j);
    if (p == 0) {
      offset(j) = roots;
      roots += size(j);
    } else {
      offset(j) = taken(p);
      taken(p) += size(j);
    }
  }
  for (std::int32_t j = n; j >= 1; --j) {
    const std::int32_t p = parent(j);
    start(j) = (p == 0 ? 0 : start(p)) + offset(j);
    post(start(j) + size(j)) = j;
  }
}

void snldl_apply_postorder(std::int32_t n, Array1<std::int32_t>& parent, Array1<std::int32_t>& post,
                           Array1<std::int32_t>& perm, Array1<std::int32_t>& iperm) {
  // Each loop writes every place once from values the one before made, so
  // its elements are shared out among the run's threads.
  Array1<std::int32_t> ipost(n), new_parent(n), new_perm(n);
  const bool shared = n >= kSharedLoop;
#pragma omp parallel if (shared)
  {
#pragma omp for schedule(static)
    for (std::int32_t k = 1; k <= n; ++k) ipost(post(k)) = k;
#pragma omp for schedule(static)
    for (std::int32_t k = 1; k <= n; ++k) {
      const std::int32_t p = parent(post(k));
      new_parent(k) = p == 0 ? 0 : ipost(p);
      new_perm(k) = perm(post(k));
    }
#pragma omp for schedule(static)
    for (std::int32_t k = 1; k <= n; ++k) {
      parent(k) = new_parent(k);
      perm(k) = new_perm(k);
      post(k) = k;
    }
#pragma omp for schedule(static)
    for (std::int32_t k = 1; k <= n; ++k) iperm(perm(k)) = k;
  }
}

namespace {

// Whether a new column's rows (nonempty, ascending, read through `c`) equal
// the tail of the last list written, subs[beg..end], from some place on:
// then `at` is that place. Otherwise, when the rows begin with that whole
// tail, `end` moves back before it, so that the new list is written over it.
template <class Cursor>
bool equals_a_tail(const std::vector<std::int32_t>& subs, std::int64_t beg, std::int64_t& end,
                   Cursor c, std::int64_t& at) {
  const auto sub = [&](std::int64_t p) { return subs[static_cast<std::size_t>(p)]; };
  std::int64_t p = beg;
  while (p <= end && sub(p) < c.row()) ++p;
  if (p > end || sub(p) != c.row()) return false;
  std::int64_t q = p;
  while (!c.done() && q <= end && sub(q) == c.row()) {
    c.next();
    ++q;
  }
  if (c.done()) {
    at = p;
    return true;
  }
  if (q > end) end = p - 1;
  return false;
}

// Places a new column's rows (knz of them, nonempty) in the subscript store:
// on the tail of the last list written that equals them, or as the new last
// list subs[beg..end]. Returns where they start; `written` says which.
template <class Cursor>
std::int64_t place_rows(std::vector<std::int32_t>& subs, std::int64_t& beg, std::int64_t& end,
                        std::int64_t knz, Cursor c, bool& written) {
  std::int64_t at = 0;
  written = !equals_a_tail(subs, beg, end, c, at);
  if (!written) return at;
  beg = end + 1;
  end += knz;
  if (end >= static_cast<std::int64_t>(subs.size())) subs.resize(static_cast<std::size_t>(end) + 1);
  for (std::int64_t q = beg; !c.done(); c.next()) subs[static_cast<std::size_t>(q++)] = c.row();
  return beg;
}

// Rows as an array of `count`.
struct ArrayRows {
  const std::int32_t* u;
  std::int64_t count, e = 0;
  std::int32_t row() const { return u[e]; }
  bool done() const { return e == count; }
  void next() { ++e; }
};

// The rows below the diagonal of column k (1 <= k <= n) of L: the graph's
// rows (xadj/adjncy) and the rows but the first of the columns merged into
// k (`merged`, a chain through `link`, each list at `list_of`), the longest
// of these (the first of that length in the chain) taken whole. Returns the
// count; `longest` is 0 when no merged column has a row besides k, and the
// list goes to `rows` only when it has a row the longest has not (`shared`
// false).
template <class ListOf>
std::int64_t merge_rows(std::int32_t k, const Array1<std::int32_t>& xadj,
                        const Array1<std::int32_t>& adjncy, std::int32_t merged,
                        const std::vector<std::int32_t>& link, ListOf list_of,
                        std::vector<std::int32_t>& seen, std::vector<std::int32_t>& extra,
                        std::vector<std::int32_t>& rows, std::int32_t& longest, bool& shared) {
  std::int64_t lmax = 0;
  longest = 0;
  for (std::int32_t i = merged; i != 0; i = link[static_cast<std::size_t>(i)]) {
    std::int64_t inz = 0;
    (void)list_of(i, inz);
    if (inz > lmax) {
      lmax = inz;
      longest = i;
    }
  }
  const std::int32_t* top = nullptr;
  if (longest != 0) {
    std::int64_t inz = 0;
    top = list_of(longest, inz);
    for (std::int64_t q = 0; q < lmax; ++q) seen[static_cast<std::size_t>(top[q])] = k;
  }
  extra.clear();
  bool ascending = true;
  const auto take = [&](std::int32_t r) {
    if (seen[static_cast<std::size_t>(r)] == k) return;
    seen[static_cast<std::size_t>(r)] = k;
    if (!extra.empty() && r < extra.back()) ascending = false;
    extra.push_back(r);
  };
  for (std::int32_t p = xadj(k); p < xadj(k + 1); ++p) take(adjncy(p));
  for (std::int32_t i = merged; i != 0; i = link[static_cast<std::size_t>(i)]) {
    if (i == longest) continue;
    std::int64_t inz = 0;
    const std::int32_t* list = list_of(i, inz);
    for (std::int64_t q = 0; q < inz; ++q) take(list[q]);
  }
  shared = extra.empty() && longest != 0;
  const std::int64_t knz = lmax + static_cast<std::int64_t>(extra.size());
  if (!shared) {
    if (!ascending) std::sort(extra.begin(), extra.end());
    rows.resize(static_cast<std::size_t>(knz));
    std::merge(top, top + lmax, extra.begin(), extra.end(), rows.begin());
  }
  return knz;
}

// Subtrees of the elimination tree (columns in postorder: a subtree is the
// range first..root of columns) for the run's threads, weighed by their
// columns.
std::vector<SubtreeRange> column_subtrees(std::int32_t n, const Array1<std::int32_t>& parent,
                                          int threads) {
  std::vector<std::int32_t> size(static_cast<std::size_t>(n) + 1, 1);
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t p = parent(k);
    if (p != 0) size[static_cast<std::size_t>(p)] += size[static_cast<std::size_t>(k)];
  }
  const auto size_of = [&](std::int32_t k) { return size[static_cast<std::size_t>(k)]; };
  return subtree_ranges(
      n, [&](std::int32_t k) { return parent(k); }, size_of, size_of,
      std::max(1.0, thread_policy::subtree_limit(n, thread_policy::kStructureShare, threads)));
}

// Per column of a subtree: its count, the column whose rows it shares (0:
// none), its subtree (-1: none) and where its list starts in its subtree's
// lists; the columns merged into each (link1), and each subtree's lists.
struct SubtreeLists {
  std::vector<std::int64_t> count;
  std::vector<std::int32_t> shares, owner;
  std::vector<std::int64_t> start;
  std::vector<std::int32_t> link1;
  std::vector<std::vector<std::int32_t>> lists;
  SubtreeLists(std::size_t ns, std::size_t subtrees)
      : count(ns, 0), shares(ns, 0), owner(ns, -1), start(ns, 0), link1(ns, 0), lists(subtrees) {}
};

// The columns of each subtree of the tree (parent) get their rows and
// counts on a thread, in lists of the subtree's own.
inline void subtree_rows(std::int32_t n, const Array1<std::int32_t>& xadj,
                         const Array1<std::int32_t>& adjncy, const Array1<std::int32_t>* parent,
                         const std::vector<SubtreeRange>& subtrees, SubtreeLists& sl) {
  const std::size_t ns = static_cast<std::size_t>(n) + 1;
  std::vector<std::int64_t>& count = sl.count;
  std::vector<std::int32_t>& shares = sl.shares;
  std::vector<std::int32_t>& owner = sl.owner;
  std::vector<std::int32_t>& link1 = sl.link1;
  std::vector<std::int64_t>& start = sl.start;
  std::vector<std::vector<std::int32_t>>& lists = sl.lists;
#pragma omp parallel
  {
    std::vector<std::int32_t> seen(ns, 0), extra, rows;
#pragma omp for schedule(dynamic, 1)
    for (std::size_t t = 0; t < subtrees.size(); ++t) {
      std::vector<std::int32_t> store;
      const auto list_of = [&](std::int32_t i, std::int64_t& inz) -> const std::int32_t* {
        inz = count[static_cast<std::size_t>(i)] - 1;
        return store.data() + start[static_cast<std::size_t>(i)] + 1;
      };
      const SubtreeRange& st = subtrees[t];
      for (std::int32_t k = st.first; k <= st.root; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        owner[kk] = static_cast<std::int32_t>(t);
        const std::int32_t merged = link1[kk];
        if (xadj(k + 1) == xadj(k) && merged == 0) continue;  // count 0
        std::int32_t longest = 0;
        bool shared = false;
        const std::int64_t knz =
            merge_rows(k, xadj, adjncy, merged, link1, list_of, seen, extra, rows, longest, shared);
        count[kk] = knz;
        if (shared) {
          shares[kk] = longest;
          start[kk] = start[static_cast<std::size_t>(longest)] + 1;
        } else {
          start[kk] = static_cast<std::int64_t>(store.size());
          store.insert(store.end(), rows.begin(), rows.end());
        }
        // Merged into its parent, inside the subtree (the root's parent is
        // above it: the second pass merges it).
        if (knz > 1 && k != st.root) {
          const std::int32_t i = (*parent)(k);
          link1[kk] = link1[static_cast<std::size_t>(i)];
          link1[static_cast<std::size_t>(i)] = k;
        }
      }
      lists[t] = std::move(store);
    }
  }
}

// One pass in column order places the subtrees' lists in the store and
// works the columns above the subtrees.
inline void place_columns(std::int32_t n, const Array1<std::int32_t>& xadj,
                          const Array1<std::int32_t>& adjncy, const SubtreeLists& sl,
                          LStructure& l) {
  const std::size_t ns = static_cast<std::size_t>(n) + 1;
  const std::vector<std::int64_t>& count = sl.count;
  const std::vector<std::int32_t>& shares = sl.shares;
  const std::vector<std::int32_t>& owner = sl.owner;
  const std::vector<std::int64_t>& start = sl.start;
  const std::vector<std::vector<std::int32_t>>& lists = sl.lists;
  std::vector<std::int32_t> mergelink(ns, 0), seen(ns, 0), extra, rows;
  extra.reserve(ns);
  rows.reserve(ns);
  l.sub.clear();
  l.sub.reserve(static_cast<std::size_t>(adjncy.size()) * 4 + ns);
  l.sub.push_back(0);
  Array1<std::int32_t>& colcount = l.colcount;
  Array1<std::int64_t>& colstart = l.colstart;
  Array1<std::int64_t>& substart = l.substart;
  std::vector<std::int32_t>& subs = l.sub;
  const auto list_of = [&](std::int32_t i, std::int64_t& inz) -> const std::int32_t* {
    inz = colstart(i + 1) - colstart(i) - 1;
    return subs.data() + substart(i) + 1;
  };
  std::int64_t beg = 1, end = 0;
  colstart(1) = 1;
  for (std::int32_t k = 1; k <= n; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    substart(k) = end;
    std::int64_t knz = 0;
    bool shared = false;
    const std::int32_t* u = nullptr;
    if (owner[kk] >= 0) {
      knz = count[kk];
      if (shares[kk] != 0) {
        substart(k) = substart(shares[kk]) + 1;
        shared = true;
      } else {
        u = lists[static_cast<std::size_t>(owner[kk])].data() + start[kk];
      }
    } else {
      const std::int32_t merged = mergelink[kk];
      if (xadj(k + 1) != xadj(k) || merged != 0) {
        std::int32_t longest = 0;
        knz = merge_rows(k, xadj, adjncy, merged, mergelink, list_of, seen, extra, rows, longest,
                         shared);
        if (shared) substart(k) = substart(longest) + 1;
        u = rows.data();
      }
    }
    if (knz == 0) {
      colcount(k) = 1;
      colstart(k + 1) = colstart(k);
      continue;
    }
    if (!shared) {
      bool written = false;
      substart(k) = place_rows(subs, beg, end, knz, ArrayRows{u, knz}, written);
    }
    if (knz > 1) {
      const std::int32_t i = subs[static_cast<std::size_t>(substart(k))];
      mergelink[kk] = mergelink[static_cast<std::size_t>(i)];
      mergelink[static_cast<std::size_t>(i)] = k;
    }
    colcount(k) = static_cast<std::int32_t>(knz + 1);
    colstart(k + 1) = colstart(k) + knz;
  }
  l.nsub = substart(n);
}

// The structure of L. The rows of every column come from the graph and the
// merged columns alone, and whether a column shares the rows of its longest
// merged column too; only where a list is written in the store, and whether
// it equals a tail of the list written last, follows the columns' order.
// So: (1) the columns of each subtree get their rows on a thread; (2) one
// pass in column order places them in the store and works the columns
// above the subtrees. With no subtrees (one thread, or an order below
// kSharedLoop) pass (2) works every column: the same structure, on one
// thread.
void l_structure(std::int32_t n, const Array1<std::int32_t>& xadj,
                 const Array1<std::int32_t>& adjncy, const Array1<std::int32_t>* parent,
                 const std::vector<SubtreeRange>& subtrees, LStructure& l) {
  SubtreeLists sl(static_cast<std::size_t>(n) + 1, subtrees.size());
  if (!subtrees.empty()) subtree_rows(n, xadj, adjncy, parent, subtrees, sl);
  place_columns(n, xadj, adjncy, sl, l);
}

}  // namespace

void snldl_l_structure(std::int32_t n, const Array1<std::int32_t>& xadj,
                       const Array1<std::int32_t>& adjncy, LStructure& l,
                       const Array1<std::int32_t>* parent) {
  const int threads = thread_policy::of_phase();
  std::vector<SubtreeRange> subtrees;
  if (parent != nullptr && threads >= 2 && n >= kSharedLoop) {
    subtrees = column_subtrees(n, *parent, threads);
    if (subtrees.size() < 2) subtrees.clear();
  }
  l.colcount.assign(n);
  l.colstart.assign(n + 1, 0);
  l.substart.assign(n + 1, 0);
  l_structure(n, xadj, adjncy, parent, subtrees, l);
}

void snldl_supernode_index(const LStructure& l, const SupernodeIndex& index) {
  const Array1<std::int32_t>& xsuper = *index.xsuper;
  Array1<std::int32_t>& xlindx = *index.xlindx;
  Array1<std::int32_t>& xlnz = *index.xlnz;
  // The starts first, one supernode after the other; then the row lists and
  // the supernode of every column, each supernode's on its own.
  xlindx(1) = 1;
  xlnz(1) = 1;
  for (std::int32_t s = 1; s <= index.nsuper; ++s) {
    const std::int32_t f = xsuper(s);
    const std::int32_t ncols = xsuper(s + 1) - f;
    const std::int64_t nbelow =
        std::max<std::int64_t>(l.colstart(f + 1) - l.colstart(f) - ncols + 1, 0);
    xlindx(s + 1) = static_cast<std::int32_t>(xlindx(s) + nbelow);
    const std::int64_t size = panel_stored(ncols, nbelow)
                                  ? panel_size_of(ncols, index.panel)
                                  : static_cast<std::int64_t>(l.colcount(f)) * ncols;
    xlnz(s + 1) = static_cast<std::int32_t>(std::min<std::int64_t>(xlnz(s) + size, kMaxEntries));
  }
  const std::int32_t* const sub = l.sub.data();
#pragma omp parallel for schedule(static) if (index.nsuper >= kSharedLoop)
  for (std::int32_t s = 1; s <= index.nsuper; ++s) {
    const std::int32_t f = xsuper(s);
    const std::int32_t ncols = xsuper(s + 1) - f;
    for (std::int32_t j = f; j < f + ncols; ++j) (*index.snode)(j) = s;
    const std::int64_t first = l.substart(f) + ncols - 1;
    std::int32_t at = xlindx(s);
    for (std::int32_t q = 0; q < xlindx(s + 1) - xlindx(s); ++q)
      (*index.lindx)(at++) = sub[first + q];
  }
}

std::int32_t snldl_supernodes(std::int32_t n, const Array1<std::int32_t>& parent,
                              const Array1<std::int32_t>& colcount, Array1<std::int32_t>* xsuper) {
  std::int32_t nsuper = 0;
  if (xsuper && n >= 1) (*xsuper)(1) = 1;
  std::int32_t f = 1;
  while (f <= n) {
    std::int32_t m = 0;
    while (f + m + 1 <= n && parent(f + m) == f + m + 1 &&
           colcount(f + m + 1) == colcount(f) - (m + 1))
      ++m;
    ++nsuper;
    f += m + 1;
    if (xsuper) (*xsuper)(nsuper + 1) = f;
  }
  return nsuper;
}

void snldl_supernode_parent(std::int32_t n, const Array1<std::int32_t>& parent, std::int32_t nsuper,
                            const Array1<std::int32_t>& xsuper, Array1<std::int32_t>& sparent) {
  std::vector<std::int32_t> owner(static_cast<std::size_t>(std::max(n, 0)) + 1, 0);
  for (std::int32_t f = 1; f <= nsuper; ++f)
    for (std::int32_t j = xsuper(f); j < xsuper(f + 1); ++j) owner[j] = f;
  for (std::int32_t s = 1; s < nsuper; ++s) {
    const std::int32_t e = parent(xsuper(s + 1) - 1);
    sparent(s) = e == 0 ? 0 : owner[e];
  }
  if (nsuper >= 1) sparent(nsuper) = 0;
}

FactorSize snldl_factor_size(std::int32_t n, const Array1<std::int32_t>& colcount,
                             std::int32_t nsuper, const Array1<std::int32_t>& xsuper,
                             const Array1<std::int32_t>& sparent, std::int32_t panel) {
  FactorSize z;
  for (std::int32_t j = 1; j <= n; ++j) z.lnz_length += colcount(j);
  for (std::int32_t s = 1; s <= nsuper; ++s) {
    const std::int32_t f = xsuper(s);
    const std::int64_t ncols = xsuper(s + 1) - f;
    z.lnz_length -= ncols * (ncols + 1) / 2;
    z.lnz_length += (sparent(s) == 0 && ncols >= 2) ? panel_size_of(ncols, panel) : ncols * ncols;
    z.lindx_length += colcount(f) - ncols;
    z.first_column_sum += colcount(f);
  }
  return z;
}

std::int32_t snldl_split_supernodes(std::int32_t nsuper, const Array1<std::int32_t>& xsuper,
                                    const Array1<std::int32_t>& sparent, std::int32_t w,
                                    std::int32_t& new_nsuper, Array1<std::int32_t>* new_xsuper) {
  std::int32_t cut = 0;
  std::int32_t count = 0;
  const std::int64_t width = std::max<std::int64_t>(w, 1);
  for (std::int32_t s = 1; s <= nsuper; ++s) {
    const std::int64_t ncols = xsuper(s + 1) - xsuper(s);
    const std::int64_t m = sparent(s) == 0 ? 1 : (ncols + width - 1) / width;
    if (m > 1) ++cut;
    for (std::int64_t l = 0; l < m; ++l) {
      ++count;
      if (new_xsuper) (*new_xsuper)(count) = static_cast<std::int32_t>(xsuper(s) + width * l);
    }
  }
  if (new_xsuper) (*new_xsuper)(count + 1) = xsuper(nsuper + 1);
  new_nsuper = count;
  return cut;
}

namespace {

// The analysis itself: on success the factor arrays, phase state 20 and
// ipar(43..47); false with status set when it fails.
bool analyse(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
             const Array1<std::int32_t>& ja, std::int32_t& status) {
  const std::int32_t t = s.ipar(ip::kPanelSize);
  status = st::kNoTempMemory;
  Array1<std::int32_t> parent, post, xsuper, sparent;
  LStructure l;
  std::int32_t nsuper = 0;
  FactorSize size;
  std::int32_t max_count = 0;
  try {
    parent.assign(n);
    post.assign(n);
    {
      // Elimination tree and postorder from the rows of the ordered matrix,
      // then the structure of L from its columns in the postorder.
      Array1<std::int32_t> xrow, rows, xadj, adjncy;
      snldl_row_lists(n, ia, ja, s.iperm, xrow, rows);
      snldl_etree(n, xrow, rows, parent);
      snldl_postorder(n, parent, post);
      snldl_column_lists(n, xrow, rows, post, xadj, adjncy);
      xrow = {};
      rows = {};
      snldl_apply_postorder(n, parent, post, s.perm, s.iperm);
      snldl_l_structure(n, xadj, adjncy, l, &parent);
    }
    const Array1<std::int32_t>& colcount = l.colcount;
    nsuper = snldl_supernodes(n, parent, colcount, nullptr);
    xsuper.assign(nsuper + 1);
    sparent.assign(nsuper);
    snldl_supernodes(n, parent, colcount, &xsuper);
    snldl_supernode_parent(n, parent, nsuper, xsuper, sparent);
    size = snldl_factor_size(n, colcount, nsuper, xsuper, sparent, t);
    for (std::int32_t j = 1; j <= n; ++j) max_count = std::max(max_count, colcount(j));
    std::int32_t split_nsuper = 0;
    if (snldl_split_supernodes(nsuper, xsuper, sparent, s.ipar(ip::kSplitWidth), split_nsuper,
                               nullptr) > 0) {
      Array1<std::int32_t> split(split_nsuper + 1);
      snldl_split_supernodes(nsuper, xsuper, sparent, s.ipar(ip::kSplitWidth), split_nsuper,
                             &split);
      nsuper = split_nsuper;
      xsuper = std::move(split);
      sparent.assign(nsuper);
      snldl_supernode_parent(n, parent, nsuper, xsuper, sparent);
      size = snldl_factor_size(n, colcount, nsuper, xsuper, sparent, t);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Counted in 64 bits: a factor past the 4-byte range is refused before
  // anything that size is allocated.
  if (size.lnz_length > kMaxEntries || size.lindx_length > kMaxEntries) {
    status = st::kOverflow;
    return false;
  }
  status = st::kAbnormalArgs;
  try {
    s.xlnz.assign(nsuper + 1);
    s.xlindx.assign(nsuper + 1);
    s.lindx.assign(size.lindx_length);
    s.lnz.assign(size.lnz_length);
    s.eqflag.assign(n, 0);
    s.snode.assign(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  s.xsuper = xsuper;
  const SupernodeIndex index{nsuper, &s.xsuper, &s.xlnz, &s.xlindx, &s.lindx, &s.snode, t};
  snldl_supernode_index(l, index);
  const std::int64_t nsub = l.nsub;
  if (static_cast<std::int64_t>(s.xlnz(nsuper + 1)) - 1 != size.lnz_length || nsub > kMaxEntries) {
    status = st::kOverflow;
    return false;
  }
  s.set_phase(kSymbolic);
  s.ipar(ip::kNsuper) = nsuper;
  s.ipar(ip::kLnzLength) = static_cast<std::int32_t>(size.lnz_length);
  s.ipar(ip::kNsub) = static_cast<std::int32_t>(nsub);
  s.ipar(ip::kLindxLength) = static_cast<std::int32_t>(size.lindx_length);
  s.ipar(ip::kMaxColCount) = max_count;
  return true;
}

template <class T>
void copy_into(std::vector<std::int32_t>& to, const Array1<T>& from, std::int64_t count) {
  to.assign(from.data(), from.data() + count);
}

void copy_into(Array1<std::int32_t>& to, const std::vector<std::int32_t>& from) {
  to.assign(static_cast<std::int64_t>(from.size()));
  std::copy(from.begin(), from.end(), to.data());
}

bool same_start(const std::vector<std::int32_t>& kept, const Array1<std::int32_t>& a) {
  return std::equal(kept.begin(), kept.end(), a.data());
}

// Keeps the analysis just made of the pattern and the permutation pair
// perm_in/iperm_in it started from; without the memory for it nothing is
// kept.
void remember_symbolic(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                       const Array1<std::int32_t>& ja, std::vector<std::int32_t>& perm_in,
                       std::vector<std::int32_t>& iperm_in) {
  SymbolicMemo& m = s.last_symbolic;
  m.valid = false;
  m.places_found = false;
  m.places.clear();
  m.numeric_work = -1;  // the work size of the structure before is not this one's
  if (perm_in.empty()) return;
  try {
    m.pattern.keep(n, ia, ja);
    m.perm_in = std::move(perm_in);
    m.iperm_in = std::move(iperm_in);
    copy_into(m.perm, s.perm, n);
    copy_into(m.iperm, s.iperm, n);
    copy_into(m.xsuper, s.xsuper, s.xsuper.size());
    copy_into(m.snode, s.snode, s.snode.size());
    copy_into(m.xlindx, s.xlindx, s.xlindx.size());
    copy_into(m.lindx, s.lindx, s.lindx.size());
    copy_into(m.xlnz, s.xlnz, s.xlnz.size());
  } catch (const std::bad_alloc&) {
    m = SymbolicMemo{};
    return;
  }
  m.panel = s.ipar(ip::kPanelSize);
  m.split_width = s.ipar(ip::kSplitWidth);
  for (int k = 0; k < 5; ++k) m.counts[static_cast<std::size_t>(k)] = s.ipar(ip::kNsuper + k);
  m.valid = true;
}

// The kept analysis when it is of this pattern, permutation pair and
// settings: the arrays it made, status 4 when they cannot be allocated.
bool recall_symbolic(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                     const Array1<std::int32_t>& ja, std::int32_t& status) {
  const SymbolicMemo& m = s.last_symbolic;
  if (!m.valid || m.panel != s.ipar(ip::kPanelSize) || m.split_width != s.ipar(ip::kSplitWidth) ||
      m.perm_in.size() != static_cast<std::size_t>(n) || !same_start(m.perm_in, s.perm) ||
      !same_start(m.iperm_in, s.iperm) || !m.pattern.same(n, ia, ja))
    return false;
  status = st::kAbnormalArgs;
  try {
    copy_into(s.xsuper, m.xsuper);
    copy_into(s.snode, m.snode);
    copy_into(s.xlindx, m.xlindx);
    copy_into(s.lindx, m.lindx);
    copy_into(s.xlnz, m.xlnz);
    s.lnz.assign(m.counts[1]);
    s.eqflag.assign(n, 0);
  } catch (const std::bad_alloc&) {
    return true;
  }
  std::copy(m.perm.begin(), m.perm.end(), s.perm.data());
  std::copy(m.iperm.begin(), m.iperm.end(), s.iperm.data());
  s.set_phase(kSymbolic);
  for (int k = 0; k < 5; ++k) s.ipar(ip::kNsuper + k) = m.counts[static_cast<std::size_t>(k)];
  status = st::kOk;
  return true;
}

}  // namespace

void SNLDL_SYMFAC(PackageState& s, std::int32_t n, const Array1<std::int32_t>& ia,
                  const Array1<std::int32_t>& ja, std::int32_t& status) {
  if (s.phase() < kOrdered) {
    status = st::kInvalidStep;
    return;
  }
  if (n != s.ipar(ip::kN) || !iaja_shape_ok(n, ia, ja) || ia(n + 1) - 1 != s.ipar(ip::kNnz) ||
      s.perm.size() < n || s.iperm.size() < n) {
    status = st::kAbnormalArgs;
    return;
  }
  const PhaseClock clock;
  if (recall_symbolic(s, n, ia, ja, status)) {
    if (status != st::kOk) return;
  } else {
    std::vector<std::int32_t> perm_in, iperm_in;
    try {
      copy_into(perm_in, s.perm, n);
      copy_into(iperm_in, s.iperm, n);
    } catch (const std::bad_alloc&) {
      perm_in.clear();
    }
    if (!analyse(s, n, ia, ja, status)) return;
    remember_symbolic(s, n, ia, ja, perm_in, iperm_in);
  }
  clock.store(s, rp::kSymfacCpu);
  status = st::kOk;
}

double snldl_factor_get(const PackageState& s, std::int32_t i, std::int32_t j, std::int64_t& pos) {
  pos = 0;
  const std::int32_t n = s.ipar(ip::kN);
  if (i < j || j < 1 || i > n || s.snode.size() < n || s.lnz.empty()) return 0.0;
  const std::int32_t sn = s.snode(j);
  const std::int64_t f = s.xsuper(sn);
  const std::int64_t ncols = s.xsuper(sn + 1) - f;
  const std::int64_t nbelow = s.xlindx(sn + 1) - s.xlindx(sn);
  const std::int64_t c = j - f;
  const std::int64_t base = s.xlnz(sn);
  if (i < f + ncols) {
    const std::int64_t r = i - f;
    if (panel_stored(ncols, nbelow)) {
      const std::int64_t t = stored_panel_width(ncols, s.ipar(ip::kPanelSize),
                                                std::int64_t{s.xlnz(sn + 1)} - s.xlnz(sn));
      pos = base + panel_place(panel_count(ncols, t), t, r + 1, c + 1);
    } else {
      pos = base + r + c * ncols;
    }
  } else {
    for (std::int64_t p = 0; p < nbelow; ++p)
      if (s.lindx(s.xlindx(sn) + p) == i) {
        pos = base + ncols * ncols + c * nbelow + p;
        break;
      }
  }
  return pos > 0 ? s.lnz(pos) : 0.0;
}

void snldl_factor_set(PackageState& s, std::int32_t i, std::int32_t j, double value,
                      std::int64_t& pos) {
  snldl_factor_get(s, i, j, pos);
  if (pos > 0) s.lnz(pos) = value;
}

std::int64_t snldl_panel_start(std::int64_t h, std::int64_t t, std::int64_t a, std::int64_t b,
                               std::int64_t& start, std::int64_t& ld) {
  if (a < b) {
    start = ld = 0;
    return 0;
  }
  start = ((a - b) + t * (b - 1) * (2 * h - b + 2) / 2) * t + 1;
  ld = (h - b + 1) * t;
  return a - b;
}

}  // namespace zav::snldl
