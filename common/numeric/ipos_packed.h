// Position of element (i, j) of a symmetric matrix held as its lower
// triangle by rows: (1,1), (2,1), (2,2), (3,1), ... 1-based. The same for
// (i, j) and (j, i). The order n is accepted and not used.
#pragma once

#include <cstdint>

namespace zav {

inline std::int32_t IPOS_PACKED(std::int32_t i, std::int32_t j, std::int32_t /*n*/ = 0) {
  const std::int32_t lo = i < j ? i : j;
  const std::int32_t hi = i < j ? j : i;
  return lo + hi * (hi - 1) / 2;
}

inline std::int64_t IPOS_PACKED8(std::int64_t i, std::int64_t j) {
  const std::int64_t lo = i < j ? i : j;
  const std::int64_t hi = i < j ? j : i;
  return lo + hi * (hi - 1) / 2;
}

}  // namespace zav
