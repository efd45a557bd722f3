/*
 * Sorts in place with one loop for two phases: while l is above 1 it sifts entries into a heap
 * with the largest on top, then it repeatedly moves the top to place r and sifts the displaced
 * entry back in. The arrays change only through put, which keeps each payload with its keys.
 */
#include "prep/pedigree/heapsort_2key.h"

namespace zav::prep::pedigree {

void HEAPSORT_2KEY(std::int32_t n, Array1<std::int32_t>& key1, Array1<std::int32_t>& key2,
                   Array1<std::int32_t>& payload) {
  // With n = 1, r would drop to 0, miss the test for 1 below and the loop would not end there.
  if (n < 2) return;
  struct Entry {
    std::int32_t k1, k2, p;
  };
  auto at = [&](std::int32_t i) { return Entry{key1(i), key2(i), payload(i)}; };
  auto put = [&](std::int32_t i, const Entry& e) {
    key1(i) = e.k1;
    key2(i) = e.k2;
    payload(i) = e.p;
  };
  auto not_smaller = [](const Entry& a, const Entry& b) {  // a >= b
    return a.k1 > b.k1 || (a.k1 == b.k1 && a.k2 >= b.k2);
  };
  auto larger = [](const Entry& a, const Entry& b) {  // a > b
    return a.k1 > b.k1 || (a.k1 == b.k1 && a.k2 > b.k2);
  };

  std::int32_t l = n / 2 + 1;
  std::int32_t r = n;
  for (;;) {
    Entry taken;
    if (l > 1) {
      --l;
      taken = at(l);
    } else {
      taken = at(r);
      put(r, at(1));
      if (--r == 1) {
        put(1, taken);
        return;
      }
    }
    std::int32_t i = l;
    // Held in 64 bits because doubling a large index can exceed 32.
    std::int64_t j = 2 * static_cast<std::int64_t>(l);
    while (j <= r) {
      auto jj = static_cast<std::int32_t>(j);
      if (jj < r && not_smaller(at(jj + 1), at(jj))) ++jj;
      if (larger(taken, at(jj))) break;
      put(i, at(jj));
      i = jj;
      j = 2 * static_cast<std::int64_t>(jj);
    }
    put(i, taken);
  }
}

}  // namespace zav::prep::pedigree
