// Three- and four-dimensional arrays with a lower bound per index, in
// column-major order (the first index runs fastest), for the residual
// groups and missing-trait patterns of the variance-structure record.
// Bounds-checked in the sanitizer build like the one- and two-dimensional
// arrays of common/memory/array1.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/memory/array1.h"

namespace zav::modelinfo {

template <class T, int D>
class ArrayND {
 public:
  ArrayND() {
    n_.fill(0);
    lo_.fill(1);
  }

  // extents n[d] and lower bounds lo[d]
  void assign(const std::array<std::int64_t, D>& n, const std::array<std::int64_t, D>& lo,
              const T& init = T{}) {
    std::int64_t total = 1;
    for (int d = 0; d < D; ++d) {
      n_[d] = n[d] > 0 ? n[d] : 0;
      lo_[d] = lo[d];
      total *= n_[d];
    }
    v_.assign(static_cast<std::size_t>(total), init);
  }

  template <class... I>
  T& operator()(I... idx) {
    return v_[offset({static_cast<std::int64_t>(idx)...})];
  }
  template <class... I>
  const T& operator()(I... idx) const {
    return v_[offset({static_cast<std::int64_t>(idx)...})];
  }

  std::int64_t extent(int d) const { return n_[d]; }
  std::int64_t lo(int d) const { return lo_[d]; }
  std::int64_t size() const { return static_cast<std::int64_t>(v_.size()); }
  std::vector<T>& vec() { return v_; }
  const std::vector<T>& vec() const { return v_; }

 private:
  std::size_t offset(const std::array<std::int64_t, D>& idx) const {
    std::int64_t off = 0, stride = 1;
    for (int d = 0; d < D; ++d) {
      ZAV_CHECK_INDEX(idx[d], lo_[d], lo_[d] + n_[d] - 1);
      off += (idx[d] - lo_[d]) * stride;
      stride *= n_[d];
    }
    return static_cast<std::size_t>(off);
  }

  std::vector<T> v_;
  std::array<std::int64_t, D> n_{}, lo_{};
};

template <class T>
using Array3 = ArrayND<T, 3>;
template <class T>
using Array4 = ArrayND<T, 4>;

}  // namespace zav::modelinfo
