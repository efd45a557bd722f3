// Views into SPFAC's integer workspace IWKSP. Integers and double-precision
// reals share one array of 4-byte words: a real takes two consecutive words
// and every real array starts at an odd (1-based) word, so it is 8-byte
// aligned when word 1 is. Reals are read and written with memcpy, never
// through a cast pointer, so that the layout stays exactly the stored one
// (ZAVAI writes the workspace to a file and reads it back).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "common/memory/array1.h"

namespace zav::spfac {

// x when x is odd, x + 1 when it is even (the next odd word position).
constexpr std::int64_t odd(std::int64_t x) {
  return (x % 2 != 0) ? x : x + 1;
}

// n integers seen with 1-based indices: element 1 is base[0].
class Ints1 {
 public:
  Ints1() = default;
  Ints1(std::int32_t* base, std::int64_t n) : p_(base), n_(n) {}
  std::int32_t& operator()(std::int64_t i) const {
    ZAV_CHECK_INDEX(i, 1, n_);
    return p_[i - 1];
  }
  std::int64_t size() const { return n_; }
  std::int32_t* data() const { return p_; }

 private:
  std::int32_t* p_ = nullptr;
  std::int64_t n_ = 0;
};

// n reals stored in 2n words starting at base[0], 1-based indices.
class Reals1 {
 public:
  Reals1() = default;
  Reals1(std::int32_t* base, std::int64_t n) : p_(base), n_(n) {}
  double operator()(std::int64_t i) const {
    ZAV_CHECK_INDEX(i, 1, n_);
    double v;
    std::memcpy(&v, p_ + 2 * (i - 1), sizeof v);
    return v;
  }
  void set(std::int64_t i, double v) const {
    ZAV_CHECK_INDEX(i, 1, n_);
    std::memcpy(p_ + 2 * (i - 1), &v, sizeof v);
  }
  void add(std::int64_t i, double v) const { set(i, (*this)(i) + v); }
  std::int64_t size() const { return n_; }

 private:
  std::int32_t* p_ = nullptr;
  std::int64_t n_ = 0;
};

// A caller's array of reals (double, or float for the single-precision
// factorisation) with 1-based indices.
template <class T>
class CallerReals1 {
 public:
  CallerReals1() = default;
  CallerReals1(T* base, std::int64_t n) : p_(base), n_(n) {}
  explicit CallerReals1(std::span<T> s) : p_(s.data()), n_(static_cast<std::int64_t>(s.size())) {}
  T& operator()(std::int64_t i) const {
    ZAV_CHECK_INDEX(i, 1, n_);
    return p_[i - 1];
  }
  void set(std::int64_t i, T v) const { (*this)(i) = v; }
  void add(std::int64_t i, T v) const { (*this)(i) += v; }
  std::int64_t size() const { return n_; }

 private:
  T* p_ = nullptr;
  std::int64_t n_ = 0;
};
using Doubles1 = CallerReals1<double>;
using Floats1 = CallerReals1<float>;

// The workspace as a whole: views of the areas that start at a word.
class Workspace {
 public:
  explicit Workspace(std::span<std::int32_t> words) : w_(words) {}
  // n integers from word `first` on.
  Ints1 ints(std::int64_t first, std::int64_t n) const { return Ints1(w_.data() + (first - 1), n); }
  // n reals from the (odd) word `first` on.
  Reals1 reals(std::int64_t first, std::int64_t n) const {
    return Reals1(w_.data() + (first - 1), n);
  }

 private:
  std::span<std::int32_t> w_;
};

}  // namespace zav::spfac
