// The statistics report of option 80.
#pragma once

#include <cstdint>

#include "sparse/spfac/spfac.h"

namespace zav::spfac {

// Writes the banner and the report of sizes, call counters and CPU times on
// IOUT: 31 lines, or 25 when no subset solve has been made. RANK is the
// caller's value, printed as passed.
void SPFAC_STATISTICS(std::int32_t n, std::int32_t navail, int iout, const SpfacState& st,
                      std::int32_t rank);

}  // namespace zav::spfac
