// A one-dimensional array like Array1 (elements lo..lo+n-1, access `a(i)`)
// for the package's largest work arrays, which start as zeros and of which a
// run often uses only a part. Its storage comes from calloc: a large block
// is fresh pages that the system hands out zeroed and fills on first touch,
// so an array of hundreds of megabytes costs only the pages the run uses
// instead of one pass that writes every byte.
//
// Every allocation is a new block, and the array has a fixed size between
// allocations (no resize, no growth into old capacity), so a zero element
// is always one that calloc gave as zero, never an old value. A failed
// allocation throws std::bad_alloc, as std::vector's does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "common/memory/array1.h"

namespace zav {

template <class T>
class ZeroedArray1 {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                "ZeroedArray1 holds plain values only");

 public:
  ZeroedArray1() = default;
  explicit ZeroedArray1(std::int64_t n, const T& init = T{}, std::int64_t lo = 1) {
    assign(n, init, lo);
  }
  ZeroedArray1(const ZeroedArray1& other) : lo_(other.lo_) {
    p_ = allocate(other.n_);
    n_ = other.n_;
    if (n_ > 0) std::memcpy(p_.get(), other.p_.get(), bytes(n_));
  }
  ZeroedArray1& operator=(const ZeroedArray1& other) {
    if (this != &other) *this = ZeroedArray1(other);
    return *this;
  }
  ZeroedArray1(ZeroedArray1&& other) noexcept
      : p_(std::move(other.p_)), n_(std::exchange(other.n_, 0)), lo_(other.lo_) {}
  ZeroedArray1& operator=(ZeroedArray1&& other) noexcept {
    p_ = std::move(other.p_);
    n_ = std::exchange(other.n_, 0);
    lo_ = other.lo_;
    return *this;
  }

  // A new block of n elements, each `init`; the old block is released first.
  void assign(std::int64_t n, const T& init = T{}, std::int64_t lo = 1) {
    p_.reset();
    n_ = 0;
    lo_ = lo;
    p_ = allocate(n);
    n_ = n > 0 ? n : 0;
    if (!all_zero_bytes(init)) std::fill(p_.get(), p_.get() + n_, init);
  }
  void fill(const T& value) { std::fill(p_.get(), p_.get() + n_, value); }

  T& operator()(std::int64_t i) {
    ZAV_CHECK_INDEX(i, lo_, hi());
    return p_[static_cast<std::size_t>(i - lo_)];
  }
  const T& operator()(std::int64_t i) const {
    ZAV_CHECK_INDEX(i, lo_, hi());
    return p_[static_cast<std::size_t>(i - lo_)];
  }

  std::int64_t lo() const { return lo_; }
  std::int64_t hi() const { return lo_ + n_ - 1; }
  std::int64_t size() const { return n_; }
  bool empty() const { return n_ == 0; }

  T* data() { return p_.get(); }
  const T* data() const { return p_.get(); }
  T* begin() { return p_.get(); }
  T* end() { return p_.get() + n_; }
  const T* begin() const { return p_.get(); }
  const T* end() const { return p_.get() + n_; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  using Block = std::unique_ptr<T[], Free>;

  static std::size_t bytes(std::int64_t n) { return static_cast<std::size_t>(n) * sizeof(T); }
  static bool all_zero_bytes(const T& v) {
    const T zero{};
    return std::memcmp(&v, &zero, sizeof(T)) == 0;
  }
  // A size no object can have (n x sizeof(T) beyond PTRDIFF_MAX) is
  // refused here, as std::vector refuses it, before calloc is asked; calloc
  // gives zeroed memory.
  static Block allocate(std::int64_t n) {
    if (n <= 0) return Block();
    if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(T))
      throw std::bad_alloc();
    void* p = std::calloc(static_cast<std::size_t>(n), sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return Block(static_cast<T*>(p));
  }

  Block p_;
  std::int64_t n_ = 0;
  std::int64_t lo_ = 1;
};

}  // namespace zav
