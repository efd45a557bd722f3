// The test print of one record in memory (analysis print level above 1).
#pragma once

#include <cstdint>
#include <string_view>

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

// The test print of record r's entries: its pattern, group, values, the
// group's inverse residual matrix and weights, then one line per entry with
// its first nxd entry columns (2..7), design value and current solution.
void VELKO_XD_PRINT(const QornState& st, std::string_view name, std::int32_t r, std::int32_t nxd);

}  // namespace zav::gibbs
