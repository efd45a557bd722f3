// Nested-dissection ordering of a symmetric pattern by METIS, for the
// sparse direct solver (whose factorisation package takes it as a given
// pivot order).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "solve/direct_solver.h"

namespace zav::solve {

// Pattern: order n, 1-based row starts ia(1..n+1) and columns ja of one
// triangle (the diagonal and repeated elements are ignored). On success
// position(i - 1) is the 1-based place of equation i in the pivot order.
DirectSolverStatus metis_pivot_order(std::int32_t n, std::span<const std::int32_t> ia,
                                     std::span<const std::int32_t> ja,
                                     std::vector<std::int32_t>& position);

}  // namespace zav::solve
