// The sweep of one level's diagonal block bordered by its right-hand sides,
// and the listing of a block with dependent equations.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "gibbs/qorn_state.h"

namespace zav::gibbs {

// The bordered block of level l of group g in parm (its packed diagonal
// block, the right-hand sides from offset + 1, a 0 corner), swept over its
// first b equations; a pivot at 1e-18 of its diagonal or below is a
// dependency, listed under `routine`. Returns the dependencies.
std::int32_t sweep_bordered_block(QornState& st, const char* routine, std::int32_t round,
                                  std::int32_t g, std::int32_t l, std::int32_t b,
                                  std::int64_t offset, Array1<double>& parm,
                                  Array1<std::uint8_t>& logi);
// The elements of that block of level l of group g, as it was (ag) and as
// swept; the run ends once such lines pass 1000, the last one `too_many`.
void list_dependent_block(QornState& st, std::int32_t g, std::int32_t l, std::int32_t b,
                          const Array2<double>& ag, const Array1<double>& swept,
                          const char* too_many);

}  // namespace zav::gibbs
