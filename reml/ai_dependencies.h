// The dependency check of an AI matrix (packed lower triangle by rows,
// order n): a copy with element (k, l) times scale(k) scale(l), without
// units, so that its pivots are compared with bare bounds (at data of
// order 1 the scales are of order 1); the rows and columns of restricted
// parameters are unit ones. Every pivot is swept in order with the bound
// 1e-12; the result lists the rows whose pivot was 1e-18 or below, with it.
#pragma once

#include <cstdint>
#include <vector>

#include "common/memory/array1.h"

namespace zav::reml {

struct AiDependency {
  std::int32_t row;
  double pivot;
};

std::vector<AiDependency> ai_dependencies(const Array1<double>& ai, std::int32_t n,
                                          const Array1<double>& scale,
                                          const Array1<std::uint8_t>& restricted);

}  // namespace zav::reml
