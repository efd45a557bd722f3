#include "common/numeric/heapsort_int.h"

namespace zav {

void HEAPSORT_INT(std::int32_t n, std::span<std::int32_t> keys_in,
                  std::span<std::int32_t> comp_in) {
  if (n < 2) return;
  // 1-based views of the heap positions.
  std::span<std::int32_t> keys_s = keys_in.first(static_cast<std::size_t>(n));
  std::span<std::int32_t> comp_s = comp_in.first(static_cast<std::size_t>(n));
  auto key = [&](std::int64_t p) -> std::int32_t& {
    return keys_s[static_cast<std::size_t>(p - 1)];
  };
  auto comp = [&](std::int64_t p) -> std::int32_t& {
    return comp_s[static_cast<std::size_t>(p - 1)];
  };

  // Positions in 64 bits: a child position 2i can pass 2^31.
  std::int64_t l = n / 2 + 1;
  std::int64_t r = n;
  for (;;) {
    std::int32_t k, c;
    if (l > 1) {  // building the heap
      --l;
      k = key(l);
      c = comp(l);
    } else {  // moving the largest to the end of the heap
      k = key(r);
      c = comp(r);
      key(r) = key(1);
      comp(r) = comp(1);
      if (--r == 1) {
        key(1) = k;
        comp(1) = c;
        return;
      }
    }
    std::int64_t i = l;
    std::int64_t j = l + l;
    while (j <= r) {
      if (j < r && key(j) <= key(j + 1)) ++j;
      if (k > key(j)) break;
      key(i) = key(j);
      comp(i) = comp(j);
      i = j;
      j += j;
    }
    key(i) = k;
    comp(i) = c;
  }
}

}  // namespace zav
