#include "mme/ll_to_csr.h"

#include <omp.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace zav::mme {

void LL_TRANSPOSE(Array1<std::int32_t>& ifirst, ZeroedArray1<std::int32_t>& ivcol,
                  ZeroedArray1<std::int32_t>& inext, std::int32_t n) {
  for (std::int32_t r = 1; r <= n; ++r) {
    std::int32_t e = ifirst(r);
    while (e != 0) {
      const std::int32_t next = inext(e);
      const std::int32_t c = ivcol(e);
      if (c == r) {
        inext(e) = 0;
        ifirst(r) = e;
      } else {
        inext(e) = ifirst(c);
        ifirst(c) = e;
        ivcol(e) = r;
      }
      e = next;
    }
  }
}

void LL_REVERSE(Array1<std::int32_t>& ifirst, ZeroedArray1<std::int32_t>& inext, std::int32_t n) {
  for (std::int32_t r = 1; r <= n; ++r) {
    std::int32_t prev = 0, e = ifirst(r);
    while (e != 0) {
      const std::int32_t next = inext(e);
      inext(e) = prev;
      prev = e;
      e = next;
    }
    ifirst(r) = prev;
  }
}

void LL_TO_CSR(Array1<std::int32_t>& ifirst, ZeroedArray1<std::int32_t>& ivcol,
               ZeroedArray1<std::int32_t>& inext, ZeroedArray1<double>& values, std::int32_t n,
               std::int32_t& count) {
  // The lists are scattered over the arrays: the heads of the rows a little
  // ahead are fetched early so that their misses overlap this row's work.
  constexpr std::int32_t ahead = 16;
  std::int32_t p = 0;
  for (std::int32_t r = 1; r <= n; ++r) {
    if (r + ahead <= n) {
      const std::int32_t h = ifirst(r + ahead);
      if (h > 0) {
        __builtin_prefetch(&inext(h), 1);
        __builtin_prefetch(&ivcol(h), 1);
        __builtin_prefetch(&values(h), 1);
      }
    }
    std::int32_t c = ifirst(r);
    ifirst(r) = p + 1;
    while (c != 0) {
      const std::int32_t t = p + 1;
      // A position already filled holds where its element went.
      while (c != 0 && c <= p) c = inext(c);
      if (c == 0) break;
      const std::int32_t x = inext(c);
      if (c != t) {
        // The element at t moves to c. When it heads a later row's list,
        // that row's head follows it at once rather than through position t.
        const std::int32_t j = ivcol(t);
        if (j > r && j <= n && ifirst(j) == t) ifirst(j) = c;
        std::swap(ivcol(c), ivcol(t));
        std::swap(values(c), values(t));
        inext(c) = inext(t);
        inext(t) = c;
      }
      p = t;
      c = x;
    }
  }
  count = p;
  ifirst(n < 1 ? 1 : n + 1) = p + 1;
}

namespace {

// The visit of the lists of rows first..last (one slice of the rows): the
// elements in the order they are visited, where each row's visit ends, and
// how many elements each upper row receives (per_row, indexed by column).
struct SliceVisit {
  std::int32_t first = 1, last = 0;
  std::vector<std::int32_t> elements;
  std::vector<std::int32_t> row_end;  // per row of the slice
  std::vector<std::int32_t> per_row;  // 0..n; later where the slice's next element goes
  bool in_order = true;
};

// Visits the slice's lists; in_order false when a list is not in the
// set-up's order (or points outside the arrays).
void visit_slice(const MmeStore& s, SliceVisit& v) {
  const std::int32_t n = s.neq;
  v.per_row.assign(static_cast<std::size_t>(n) + 1, 0);
  v.row_end.assign(static_cast<std::size_t>(v.last - v.first + 1), 0);
  constexpr std::int32_t ahead = 16;  // list heads fetched early
  std::int64_t seen = 0;
  for (std::int32_t r = v.first; r <= v.last; ++r) {
    if (r + ahead <= v.last) {
      const std::int32_t h = s.ifirst(r + ahead);
      if (h > 0 && h <= s.MAXZHZ) {
        __builtin_prefetch(&s.inext(h));
        __builtin_prefetch(&s.list_col(h));
      }
    }
    std::int32_t e = s.ifirst(r), previous = 0;
    while (e != 0) {
      // A list longer than the arrays would be a cycle.
      if (e < 1 || e > s.MAXZHZ || ++seen > s.MAXZHZ) {
        v.in_order = false;
        return;
      }
      const std::int32_t c = s.list_col(e), next = s.inext(e);
      if (c < previous || c > r || (c == r && next != 0)) {
        v.in_order = false;
        return;
      }
      previous = c;
      ++v.per_row[static_cast<std::size_t>(c)];
      v.elements.push_back(e);
      e = next;
    }
    if (previous != r) {
      v.in_order = false;
      return;
    }
    v.row_end[static_cast<std::size_t>(r - v.first)] = static_cast<std::int32_t>(v.elements.size());
  }
}

// The compressed rows straight from lists in the set-up's order (every row
// list ascending, ending with its diagonal, no column beyond it): element
// (r, c) of row r goes to upper row c, the rows taken in ascending order.
// That is the order the three steps give, in two passes over the lists
// instead of three in-place walks, each pass on slices of the rows in
// parallel. False, with the store untouched, when some list is not in that
// order.
bool lists_to_csr(MmeStore& s, std::int32_t& count) {
  const std::int32_t n = s.neq;
  if (n < 1) return false;
  const auto un = static_cast<std::size_t>(n);
  const std::int32_t slices = std::clamp(omp_get_max_threads(), 1, std::max(1, n / 1024));
  std::vector<SliceVisit> v(static_cast<std::size_t>(slices));
  for (std::int32_t t = 0; t < slices; ++t) {
    v[static_cast<std::size_t>(t)].first =
        static_cast<std::int32_t>(static_cast<std::int64_t>(n) * t / slices) + 1;
    v[static_cast<std::size_t>(t)].last =
        static_cast<std::int32_t>(static_cast<std::int64_t>(n) * (t + 1) / slices);
  }
#pragma omp parallel for schedule(static, 1)
  for (std::int32_t t = 0; t < slices; ++t) visit_slice(s, v[static_cast<std::size_t>(t)]);
  for (const SliceVisit& x : v)
    if (!x.in_order) return false;

  // Row starts of the upper triangle; within an upper row the slices'
  // elements follow each other in the order of the slices. Places are
  // 0-based and below the element count, which fits 4 bytes.
  std::vector<std::int32_t> row_start(un + 2, 0);
  std::int64_t total = 0;
  for (std::size_t c = 1; c <= un; ++c) {
    row_start[c] = static_cast<std::int32_t>(total);
    for (SliceVisit& x : v) {
      const std::int32_t k = x.per_row[c];
      x.per_row[c] = static_cast<std::int32_t>(total);
      total += k;
    }
  }
  std::vector<std::int32_t> ja(static_cast<std::size_t>(total));
  std::vector<double> a(static_cast<std::size_t>(total));
#pragma omp parallel for schedule(static, 1)
  for (std::int32_t t = 0; t < slices; ++t) {
    SliceVisit& x = v[static_cast<std::size_t>(t)];
    const auto size = static_cast<std::int64_t>(x.elements.size());
    constexpr std::int64_t fetch = 32;  // elements fetched early
    std::int64_t k = 0;
    for (std::int32_t r = x.first; r <= x.last; ++r) {
      for (const std::int64_t end = x.row_end[static_cast<std::size_t>(r - x.first)]; k < end;
           ++k) {
        if (k + fetch < size) {
          const std::int32_t f = x.elements[static_cast<std::size_t>(k + fetch)];
          __builtin_prefetch(&s.list_col(f));
          __builtin_prefetch(&s.list_val(f));
        }
        const std::int32_t e = x.elements[static_cast<std::size_t>(k)];
        const auto q =
            static_cast<std::size_t>(x.per_row[static_cast<std::size_t>(s.list_col(e))]++);
        ja[q] = r;
        a[q] = s.list_val(e);
      }
    }
  }
  for (std::int32_t i = 1; i <= n; ++i) s.ifirst(i) = row_start[static_cast<std::size_t>(i)] + 1;
  s.ifirst(n + 1) = static_cast<std::int32_t>(total + 1);
  s.ivcol = Array1<std::int32_t>();
  s.zhz = Array1<double>();
  s.ivcol.vec() = std::move(ja);
  s.zhz.vec() = std::move(a);
  count = static_cast<std::int32_t>(total);
  return true;
}

}  // namespace

std::int32_t MME_TO_CSR(MmeStore& s) {
  std::int32_t count = 0;
  if (lists_to_csr(s, count)) return count;
  LL_TRANSPOSE(s.ifirst, s.list_col, s.inext, s.neq);
  LL_REVERSE(s.ifirst, s.inext, s.neq);
  LL_TO_CSR(s.ifirst, s.list_col, s.inext, s.list_val, s.neq, count);
  s.ivcol.assign(count, 0);
  s.zhz.assign(count, 0.0);
  std::copy(s.list_col.begin(), s.list_col.begin() + count, s.ivcol.begin());
  std::copy(s.list_val.begin(), s.list_val.begin() + count, s.zhz.begin());
  return count;
}

}  // namespace zav::mme
