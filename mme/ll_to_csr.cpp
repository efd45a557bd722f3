#include "mme/ll_to_csr.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace zav::mme {

void LL_TRANSPOSE(Array1<std::int32_t>& ifirst, Array1<std::int32_t>& ivcol,
                  Array1<std::int32_t>& inext, std::int32_t n) {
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

void LL_REVERSE(Array1<std::int32_t>& ifirst, Array1<std::int32_t>& inext, std::int32_t n) {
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

void LL_TO_CSR(Array1<std::int32_t>& ifirst, Array1<std::int32_t>& ivcol,
               Array1<std::int32_t>& inext, Array1<double>& values, std::int32_t n,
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

// The compressed rows straight from lists in the set-up's order (every row
// list ascending, ending with its diagonal, no column beyond it): element
// (r, c) of row r goes to upper row c, the rows taken in ascending order.
// That is the order the three steps give, in two passes over the lists
// instead of three in-place walks. False, with the store untouched, when
// some list is not in that order.
bool lists_to_csr(MmeStore& s, std::int32_t& count) {
  const std::int32_t n = s.neq;
  if (n < 1) return false;
  const auto un = static_cast<std::size_t>(n);
  // Pass 1: the elements in the order they are visited, where each row's
  // visit ends, and how many elements each upper row receives.
  std::vector<std::int32_t> visit;
  visit.reserve(static_cast<std::size_t>(s.nze > 0 ? s.nze : 0));
  std::vector<std::int64_t> row_end(un + 1, 0);
  std::vector<std::int32_t> per_row(un + 2, 0);
  constexpr std::int32_t ahead = 16;  // list heads fetched early
  for (std::int32_t r = 1; r <= n; ++r) {
    if (r + ahead <= n) {
      const std::int32_t h = s.ifirst(r + ahead);
      if (h > 0 && h <= s.MAXZHZ) {
        __builtin_prefetch(&s.inext(h));
        __builtin_prefetch(&s.ivcol(h));
      }
    }
    std::int32_t e = s.ifirst(r), last = 0;
    while (e != 0) {
      if (e < 1 || e > s.MAXZHZ) return false;
      const std::int32_t c = s.ivcol(e);
      if (c < last || c > r || (c == r && s.inext(e) != 0)) return false;
      last = c;
      ++per_row[static_cast<std::size_t>(c)];
      visit.push_back(e);
      if (visit.size() > static_cast<std::size_t>(s.MAXZHZ)) return false;
      e = s.inext(e);
    }
    if (last != r) return false;
    row_end[static_cast<std::size_t>(r)] = static_cast<std::int64_t>(visit.size());
  }
  // Row starts of the upper triangle (0-based).
  std::vector<std::int64_t> place(un + 1, 0);
  for (std::size_t c = 1; c <= un; ++c) place[c] = place[c - 1] + per_row[c];
  const std::int64_t total = place[un];
  for (std::size_t c = un; c >= 1; --c) place[c] = place[c - 1];
  // Pass 2: each element to its place, the rows in ascending order.
  std::vector<std::int32_t> ja(static_cast<std::size_t>(total));
  std::vector<double> a(static_cast<std::size_t>(total));
  std::int64_t k = 0;
  constexpr std::int64_t fetch = 32;  // elements fetched early
  for (std::int32_t r = 1; r <= n; ++r) {
    for (const std::int64_t end = row_end[static_cast<std::size_t>(r)]; k < end; ++k) {
      if (k + fetch < total) {
        const std::int32_t f = visit[static_cast<std::size_t>(k + fetch)];
        __builtin_prefetch(&s.ivcol(f));
        __builtin_prefetch(&s.zhz(f));
      }
      const std::int32_t e = visit[static_cast<std::size_t>(k)];
      const auto q = static_cast<std::size_t>(place[static_cast<std::size_t>(s.ivcol(e))]++);
      ja[q] = r;
      a[q] = s.zhz(e);
    }
  }
  std::int64_t start = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    s.ifirst(i) = static_cast<std::int32_t>(start + 1);
    start += per_row[static_cast<std::size_t>(i)];
  }
  s.ifirst(n + 1) = static_cast<std::int32_t>(total + 1);
  std::copy(ja.begin(), ja.end(), s.ivcol.data());
  std::copy(a.begin(), a.end(), s.zhz.data());
  count = static_cast<std::int32_t>(total);
  return true;
}

}  // namespace

std::int32_t MME_TO_CSR(MmeStore& s) {
  std::int32_t count = 0;
  if (lists_to_csr(s, count)) return count;
  LL_TRANSPOSE(s.ifirst, s.ivcol, s.inext, s.neq);
  LL_REVERSE(s.ifirst, s.inext, s.neq);
  LL_TO_CSR(s.ifirst, s.ivcol, s.inext, s.zhz, s.neq, count);
  return count;
}

}  // namespace zav::mme
