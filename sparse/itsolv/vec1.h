// 1-based views into the caller's arrays, so that a method can hand parts
// of its workspace (elements N+1 to 2N, ...) to its routines as vectors of
// their own, and the vector kernels the methods use (copy, dot, axpy) with
// unit strides and plain sequential summation.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"

namespace zav::itsolv {

template <class T>
struct Vec1 {
  T* p = nullptr;
  std::int64_t n = 0;

  Vec1() = default;
  Vec1(T* data, std::int64_t len) : p(data), n(len) {}
  explicit Vec1(Array1<T>& a) : p(a.data()), n(a.size()) {}

  T& operator()(std::int64_t i) const {
    ZAV_CHECK_INDEX(i, 1, n);
    return p[i - 1];
  }
  // Elements first .. first+len-1 as a vector of their own.
  Vec1 part(std::int64_t first, std::int64_t len) const {
    ZAV_CHECK_INDEX(first, 1, n + 1);
    ZAV_CHECK_INDEX(first + len - 1, 0, n);
    return Vec1(p + (first - 1), len);
  }
};

using IVec = Vec1<std::int32_t>;
using RVec = Vec1<double>;

inline void DCOPY(std::int64_t n, const RVec& x, const RVec& y) {
  for (std::int64_t i = 1; i <= n; ++i) y(i) = x(i);
}
inline void DAXPY(std::int64_t n, double alpha, const RVec& x, const RVec& y) {
  for (std::int64_t i = 1; i <= n; ++i) y(i) += alpha * x(i);
}
inline double DDOT(std::int64_t n, const RVec& x, const RVec& y) {
  double s = 0.0;
  for (std::int64_t i = 1; i <= n; ++i) s += x(i) * y(i);
  return s;
}
template <class T>
void fill_vector(std::int64_t n, const Vec1<T>& v, T value) {
  for (std::int64_t i = 1; i <= n; ++i) v(i) = value;
}

}  // namespace zav::itsolv
