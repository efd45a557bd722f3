#include "mme/ll_to_csr.h"

#include <utility>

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

std::int32_t MME_TO_CSR(MmeStore& s) {
  std::int32_t count = 0;
  LL_TRANSPOSE(s.ifirst, s.ivcol, s.inext, s.neq);
  LL_REVERSE(s.ifirst, s.inext, s.neq);
  LL_TO_CSR(s.ifirst, s.ivcol, s.inext, s.zhz, s.neq, count);
  return count;
}

}  // namespace zav::mme
