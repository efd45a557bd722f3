// Arrays indexed from a chosen lower bound (1 by default), as the package's
// equation, level and trait numbers are. Element access is `a(i)` (and
// `a(i, j)` for the two-dimensional form), never `a[i]`, so that a 1-based
// index cannot be mistaken for a 0-based one. In the sanitizer build
// (ZAV_BOUNDS_CHECK) every access is bounds-checked and an index out of range
// aborts with the index and the bounds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zav {

#ifdef ZAV_BOUNDS_CHECK
[[noreturn]] inline void array_bounds_failure(std::int64_t i, std::int64_t lo, std::int64_t hi) {
  std::fprintf(stderr, "array index %lld outside %lld..%lld\n", static_cast<long long>(i),
               static_cast<long long>(lo), static_cast<long long>(hi));
  std::abort();
}
#define ZAV_CHECK_INDEX(i, lo, hi)                                              \
  do {                                                                          \
    if ((i) < (lo) || (i) > (hi)) ::zav::array_bounds_failure((i), (lo), (hi)); \
  } while (0)
#else
#define ZAV_CHECK_INDEX(i, lo, hi) ((void)0)
#endif

// One-dimensional array with elements lo..lo+n-1.
template <class T>
class Array1 {
 public:
  Array1() = default;
  explicit Array1(std::int64_t n, const T& init = T{}, std::int64_t lo = 1)
      : v_(static_cast<std::size_t>(n > 0 ? n : 0), init), lo_(lo) {}

  void assign(std::int64_t n, const T& init = T{}, std::int64_t lo = 1) {
    v_.assign(static_cast<std::size_t>(n > 0 ? n : 0), init);
    lo_ = lo;
  }
  // Keeps the first min(old, new) elements, as a grown work array does.
  void resize(std::int64_t n, const T& init = T{}) {
    v_.resize(static_cast<std::size_t>(n > 0 ? n : 0), init);
  }
  void fill(const T& value) { v_.assign(v_.size(), value); }

  T& operator()(std::int64_t i) {
    ZAV_CHECK_INDEX(i, lo_, hi());
    return v_[static_cast<std::size_t>(i - lo_)];
  }
  const T& operator()(std::int64_t i) const {
    ZAV_CHECK_INDEX(i, lo_, hi());
    return v_[static_cast<std::size_t>(i - lo_)];
  }

  std::int64_t lo() const { return lo_; }
  std::int64_t hi() const { return lo_ + static_cast<std::int64_t>(v_.size()) - 1; }
  std::int64_t size() const { return static_cast<std::int64_t>(v_.size()); }
  bool empty() const { return v_.empty(); }

  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  auto begin() { return v_.begin(); }
  auto end() { return v_.end(); }
  auto begin() const { return v_.begin(); }
  auto end() const { return v_.end(); }
  std::vector<T>& vec() { return v_; }
  const std::vector<T>& vec() const { return v_; }

 private:
  std::vector<T> v_;
  std::int64_t lo_ = 1;
};

// Two-dimensional array in column-major order (the first index runs fastest),
// rows lo1..lo1+n1-1 and columns lo2..lo2+n2-1.
template <class T>
class Array2 {
 public:
  Array2() = default;
  Array2(std::int64_t n1, std::int64_t n2, const T& init = T{}, std::int64_t lo1 = 1,
         std::int64_t lo2 = 1) {
    assign(n1, n2, init, lo1, lo2);
  }

  void assign(std::int64_t n1, std::int64_t n2, const T& init = T{}, std::int64_t lo1 = 1,
              std::int64_t lo2 = 1) {
    n1_ = n1 > 0 ? n1 : 0;
    n2_ = n2 > 0 ? n2 : 0;
    lo1_ = lo1;
    lo2_ = lo2;
    v_.assign(static_cast<std::size_t>(n1_ * n2_), init);
  }
  void fill(const T& value) { v_.assign(v_.size(), value); }

  T& operator()(std::int64_t i, std::int64_t j) {
    ZAV_CHECK_INDEX(i, lo1_, lo1_ + n1_ - 1);
    ZAV_CHECK_INDEX(j, lo2_, lo2_ + n2_ - 1);
    return v_[static_cast<std::size_t>((j - lo2_) * n1_ + (i - lo1_))];
  }
  const T& operator()(std::int64_t i, std::int64_t j) const {
    ZAV_CHECK_INDEX(i, lo1_, lo1_ + n1_ - 1);
    ZAV_CHECK_INDEX(j, lo2_, lo2_ + n2_ - 1);
    return v_[static_cast<std::size_t>((j - lo2_) * n1_ + (i - lo1_))];
  }

  std::int64_t rows() const { return n1_; }
  std::int64_t cols() const { return n2_; }
  std::int64_t lo1() const { return lo1_; }
  std::int64_t lo2() const { return lo2_; }
  std::int64_t size() const { return static_cast<std::int64_t>(v_.size()); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  std::vector<T>& vec() { return v_; }
  const std::vector<T>& vec() const { return v_; }

 private:
  std::vector<T> v_;
  std::int64_t n1_ = 0, n2_ = 0, lo1_ = 1, lo2_ = 1;
};

}  // namespace zav
