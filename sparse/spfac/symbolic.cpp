#include "sparse/spfac/symbolic.h"

namespace zav::spfac {

namespace {
// Column starts are 32-bit, so the running total is compared with this limit in 64 bits before it
// is narrowed.
constexpr std::int64_t kMaxWords = 2147483647;
}  // namespace

// Counts the list lengths, then fills the lists; both passes use the same filter, so the places
// match the counts. For n = 2 and one stored entry (1, 2), the counts are 1, 1, XADJ is 1, 2, 3
// and ADJNCY is 2, 1.
void SPFAC_ADJACENCY(std::int32_t n, Ints1 ia, Ints1 ja, Ints1 xadj, Ints1 adjncy, Ints1 count) {
  xadj(1) = 1;
  if (n < 1) return;
  for (std::int32_t i = 1; i <= n; ++i) count(i) = 0;
  auto each_pair = [&](auto&& f) {
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int64_t p = ia(i); p < ia(i + 1); ++p) {
        const std::int32_t j = ja(p);
        if (j != i && j >= 1 && j <= n) f(i, j);
      }
  };
  each_pair([&](std::int32_t i, std::int32_t j) {
    count(j) += 1;
    count(i) += 1;
  });
  for (std::int32_t i = 1; i <= n; ++i) xadj(i + 1) = xadj(i) + count(i);
  // From here COUNT(i) is the number of neighbours already placed in list i, hence the offset of
  // the next one.
  for (std::int32_t i = 1; i <= n; ++i) count(i) = 0;
  each_pair([&](std::int32_t i, std::int32_t j) {
    adjncy(std::int64_t{xadj(i)} + count(i)) = j;
    count(i) += 1;
    adjncy(std::int64_t{xadj(j)} + count(j)) = i;
    count(j) += 1;
  });
}

bool graph_has_no_repeats(std::int32_t n, Ints1 xadj, Ints1 adjncy, Ints1 marker,
                          std::int32_t& vertex, std::int32_t& neighbour) {
  for (std::int32_t v = 1; v <= n; ++v) marker(v) = 0;
  bool ok = true;
  for (std::int32_t v = 1; v <= n && ok; ++v)
    for (std::int64_t p = xadj(v); p < xadj(v + 1); ++p) {
      const std::int32_t j = adjncy(p);
      // The marker holds the last vertex that listed j, so marks of earlier vertices never match
      // and need no clearing in between.
      if (marker(j) == v) {
        vertex = v;
        neighbour = j;
        ok = false;
        break;
      }
      marker(j) = v;
    }
  for (std::int32_t v = 1; v <= n; ++v) marker(v) = 0;
  return ok;
}

namespace {

// The arrays of the symbolic factorisation and the last written subscript
// list.
struct SymbolicWork {
  std::int32_t n;
  Ints1 xadj, adjncy, perm, iperm, l_colstart, l_substart, l_subs, reach, merge, mark;
  std::int64_t capacity;
  std::int64_t nzbeg = 1, nzend = 0;

  // Rows of column k from the matrix, in an ascending linked list from
  // reach(k). Returns their count; other_mark tells whether one of them has
  // a mark other than k's.
  std::int64_t matrix_rows(std::int32_t k, std::int32_t end, bool& other_mark) {
    std::int64_t knz = 0;
    const std::int32_t node = perm(k);
    const std::int64_t jstrt = xadj(node), jstop = xadj(node + 1) - 1;
    reach(k) = end;
    for (std::int64_t j = jstrt; j <= jstop; ++j) {
      const std::int32_t nb = iperm(adjncy(j));
      if (nb <= k) continue;
      std::int32_t m = k, r = reach(k);
      while (r < nb) {
        m = r;
        r = reach(m);
      }
      if (r == nb) continue;  // repeated neighbour (SPFAC refuses such graphs before)
      ++knz;
      reach(m) = nb;
      reach(nb) = r;
      if (mark(nb) != mark(k)) other_mark = true;
    }
    return knz;
  }

  // Adds the rows of the columns merged into k to its list (knz counts
  // them). Returns whether k's subscripts are those of a list already
  // written: by mass elimination, or as the largest merged column's.
  bool merged_rows(std::int32_t k, std::int32_t mrgk, bool other_mark, std::int64_t& knz) {
    if (!other_mark && mrgk != 0 && merge(mrgk) == 0) {
      // Mass elimination: the rows of the one merged column without its first.
      l_substart(k) = l_substart(mrgk) + 1;
      knz = std::int64_t{l_colstart(mrgk + 1)} - (l_colstart(mrgk) + 1);
      return true;
    }
    std::int64_t lmax = 0;
    for (std::int32_t i = merge(k); i != 0; i = merge(i)) {
      const std::int64_t inz = std::int64_t{l_colstart(i + 1)} - (l_colstart(i) + 1);
      const std::int64_t s0 = std::int64_t{l_substart(i)} + 1, s1 = l_substart(i) + inz;
      if (inz > lmax) {
        lmax = inz;
        l_substart(k) = static_cast<std::int32_t>(s0);
      }
      std::int32_t r = k;
      for (std::int64_t j = s0; j <= s1; ++j) {
        const std::int32_t nb = l_subs(j);
        std::int32_t m;
        do {
          m = r;
          r = reach(m);
        } while (r < nb);
        if (r == nb) continue;
        ++knz;
        reach(m) = nb;
        reach(nb) = r;
        r = nb;
      }
    }
    return knz == lmax;  // shares the largest merged column's list
  }

  // Column k's subscripts: the tail of the last written list when it holds
  // them from their first on (extended in place when it ends first), or a
  // new list. Returns false when the subscripts do not fit.
  bool write_list(std::int32_t k, std::int64_t knz) {
    bool copy = true;
    if (nzbeg <= nzend) {
      std::int32_t i = reach(k);
      std::int64_t at = nzbeg;
      while (at <= nzend && l_subs(at) < i) ++at;
      if (at <= nzend && l_subs(at) == i) {
        l_substart(k) = static_cast<std::int32_t>(at);
        bool all = false, mismatch = false;
        for (std::int64_t j = at; j <= nzend; ++j) {
          if (l_subs(j) != i) {
            mismatch = true;
            break;
          }
          i = reach(i);
          if (i > n) {
            all = true;
            break;
          }
        }
        if (all)
          copy = false;
        else if (!mismatch)
          nzend = at - 1;  // the list ended first: extend it in place
      }
    }
    if (!copy) return true;
    nzbeg = nzend + 1;
    nzend += knz;
    if (nzend > capacity) return false;
    std::int32_t i = k;
    for (std::int64_t j = nzbeg; j <= nzend; ++j) {
      i = reach(i);
      l_subs(j) = i;
      mark(i) = k;
    }
    l_substart(k) = static_cast<std::int32_t>(nzbeg);
    mark(k) = k;
    return true;
  }
};

}  // namespace

void SPFAC_SYMFAC(std::int32_t n, Ints1 xadj, Ints1 adjncy, Ints1 perm, Ints1 iperm,
                  Ints1 l_colstart, std::int64_t& nze_factor, Ints1 l_substart, Ints1 l_subs,
                  std::int64_t& n_subs, Ints1 reach, Ints1 merge, Ints1 mark, std::int32_t& flag) {
  flag = 0;
  const std::int64_t capacity = n_subs;
  l_colstart(1) = 1;
  if (n < 1) {
    nze_factor = 0;
    n_subs = 0;
    l_substart(1) = 0;
    return;
  }
  for (std::int32_t k = 1; k <= n; ++k) {
    merge(k) = 0;
    mark(k) = 0;
  }
  const std::int32_t end = n + 1;  // end of a REACH list
  SymbolicWork sw{n,          xadj,   adjncy, perm,  iperm, l_colstart,
                  l_substart, l_subs, reach,  merge, mark,  capacity};
  for (std::int32_t k = 1; k <= n; ++k) {
    std::int64_t knz = 0;
    const std::int32_t mrgk = merge(k);
    bool other_mark = false;
    mark(k) = mrgk != 0 ? mark(mrgk) : k;
    l_substart(k) = static_cast<std::int32_t>(sw.nzend);
    const std::int32_t node = perm(k);
    if (xadj(node) <= xadj(node + 1) - 1) {
      knz = sw.matrix_rows(k, end, other_mark);
      if (!sw.merged_rows(k, mrgk, other_mark, knz) && !sw.write_list(k, knz)) {
        flag = 1;
        return;
      }
      if (knz > 1) {
        const std::int32_t r = l_subs(l_substart(k));
        merge(k) = merge(r);
        merge(r) = k;
      }
    }
    if (l_colstart(k) + knz > kMaxWords) {  // more entries than a workspace can hold
      flag = 2;
      return;
    }
    l_colstart(k + 1) = static_cast<std::int32_t>(l_colstart(k) + knz);
  }
  nze_factor = std::int64_t{l_colstart(n + 1)} - 1;
  n_subs = sw.nzend;
  l_substart(n + 1) = l_substart(n);
}

}  // namespace zav::spfac
