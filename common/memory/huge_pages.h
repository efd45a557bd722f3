// An allocator for the orderings' large work arrays. The elimination visits
// their entries in scattered order; with ordinary 4 KiB pages nearly every
// visit to an array of tens of megabytes also misses the address
// translation cache. Blocks of at least kHugeFrom bytes are aligned to
// 2 MiB and the system is asked to back them with huge pages (a request it
// may ignore; nothing depends on it but the speed).
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace zav::order::detail {

template <class T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kHugeFrom = std::size_t{1} << 20;

  HugePageAllocator() = default;
  template <class U>
  explicit HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugeFrom) return std::allocator<T>{}.allocate(n);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kHugeFrom) {
      std::allocator<T>{}.deallocate(p, n);
    } else {
      std::free(p);
    }
  }
  // Entries made without a value are left unset: the caller writes every
  // entry before it reads it, and the pages are not written twice.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }
};

// A vector whose large storage lies in huge pages; resize() leaves new
// entries unset, assign() and a size with a value set them.
template <class T>
using HugeVector = std::vector<T, HugePageAllocator<T>>;

// A copy of an argument array of the kernels, indexed like it (first index
// lo), in huge pages.
template <class Int>
struct HugeArray {
  HugeVector<Int> v;
  std::int64_t lo = 1;
  Int& operator()(Int i) { return v[static_cast<std::size_t>(i - lo)]; }
  const Int& operator()(Int i) const { return v[static_cast<std::size_t>(i - lo)]; }
  void fill(Int x) { std::fill(v.begin(), v.end(), x); }
  Int* data() { return v.data(); }
};

}  // namespace zav::order::detail
