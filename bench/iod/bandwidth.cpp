// The read bandwidth of the machine over the same arrays as sum_pass: the
// words summed as 64-bit lanes by several independent accumulators, built
// with -O3 and the host's vector instructions, so that the pass is bound by
// memory and not by the adds of a scalar loop.
#include "bandwidth.h"

#include <omp.h>

#include <cstddef>
#include <cstring>

namespace {

std::uint64_t sum_words(const std::uint32_t* p, std::size_t n) {
  // Pairs of 32-bit words as one 64-bit word: the sum differs, the bytes
  // read are the same.
  const std::size_t m = n / 2;
  std::uint64_t a[8] = {};
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  std::size_t i = 0;
  for (; i + 8 <= m; i += 8)
    for (int k = 0; k < 8; ++k) {
      std::uint64_t w;
      std::memcpy(&w, b + 8 * (i + static_cast<std::size_t>(k)), 8);
      a[k] += w;
    }
  std::uint64_t s = 0;
  for (; i < m; ++i) {
    std::uint64_t w;
    std::memcpy(&w, b + 8 * i, 8);
    s += w;
  }
  for (std::size_t j = 2 * m; j < n; ++j) s += p[j];
  for (const std::uint64_t x : a) s += x;
  return s;
}

}  // namespace

double bandwidth_pass(const std::vector<const std::vector<std::uint32_t>*>& arrays, int threads,
                      std::uint64_t& sum) {
  const double t0 = omp_get_wtime();
  std::uint64_t s = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : s)
  for (int t = 0; t < threads; ++t) {
    for (const std::vector<std::uint32_t>* v : arrays) {
      const std::size_t n = v->size(), lo = n * t / threads, hi = n * (t + 1) / threads;
      s += sum_words(v->data() + lo, hi - lo);
    }
  }
  sum = s;
  return omp_get_wtime() - t0;
}
