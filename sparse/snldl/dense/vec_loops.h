// Short loops over contiguous doubles written with the compiler's vector
// types: at -O2 the compiler leaves such loops scalar, and the BLAS call
// costs more than the loop for the few dozen entries of a small supernode.
// Every entry gets the same operations in the same order as the plain loop.
#pragma once

#include <cstdint>
#include <cstring>

namespace zav::snldl::vec {

typedef double v2 __attribute__((vector_size(16)));

inline v2 load2(const double* p) {
  v2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store2(double* p, v2 v) {
  std::memcpy(p, &v, sizeof v);
}

// y[i] += a * x[i], i = 0..n-1.
inline void axpy(std::int64_t n, double a, const double* x, double* y) {
  const v2 av = {a, a};
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const v2 y0 = load2(y + i) + av * load2(x + i);
    const v2 y1 = load2(y + i + 2) + av * load2(x + i + 2);
    store2(y + i, y0);
    store2(y + i + 2, y1);
  }
  for (; i < n; ++i) y[i] += a * x[i];
}

// y[i] -= x[i], i = 0..n-1.
inline void sub(std::int64_t n, const double* x, double* y) {
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const v2 y0 = load2(y + i) - load2(x + i);
    const v2 y1 = load2(y + i + 2) - load2(x + i + 2);
    store2(y + i, y0);
    store2(y + i + 2, y1);
  }
  for (; i < n; ++i) y[i] -= x[i];
}

// y[i] -= a * x[i], i = 0..n-1.
inline void sub_scaled(std::int64_t n, double a, const double* x, double* y) {
  const v2 av = {a, a};
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const v2 y0 = load2(y + i) - load2(x + i) * av;
    const v2 y1 = load2(y + i + 2) - load2(x + i + 2) * av;
    store2(y + i, y0);
    store2(y + i + 2, y1);
  }
  for (; i < n; ++i) y[i] -= x[i] * a;
}

}  // namespace zav::snldl::vec
