/*
 * Allocates zeroed storage on a 2 MB boundary, at least one 2 MB block even for n = 0.
 */
#include "iod/gather_vector.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace zav::iod {

GatherVector::GatherVector(std::int64_t n) {
  constexpr std::size_t kPage = std::size_t{2} << 20;
  // aligned_alloc is given a multiple of the alignment: n = 300000 needs 2400000 bytes and takes
  // 4194304.
  const std::size_t bytes =
      (static_cast<std::size_t>(std::max<std::int64_t>(n, 1)) * sizeof(double) + kPage - 1) /
      kPage * kPage;
  void* p = std::aligned_alloc(kPage, bytes);
  if (p == nullptr) throw std::bad_alloc();
  (void)madvise(p, bytes, MADV_HUGEPAGE);  // a request only: small pages serve as well
  p_.reset(static_cast<double*>(p));
  std::fill(data(), data() + bytes / sizeof(double), 0.0);
}

}  // namespace zav::iod
