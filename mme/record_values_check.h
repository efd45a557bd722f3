// The real values of the recoded records (RCDATA_R, open on its unit as a
// stream of NR 4-byte reals per record): each value of the given real
// variables (1-based; every one of the NR when none are given) must be a
// finite number (missing values are finite codes). The first that is not
// ends the run (exit 16) naming the record, the real variable and the
// value. The unit is rewound before and after; a record cut short is left
// to the reader that follows.
#pragma once

#include <cstdint>
#include <span>

#include "common/run/run_services.h"

namespace zav::mme {

void check_record_values(RunContext& run, std::int32_t nr,
                         std::span<const std::int32_t> variables = {});

}  // namespace zav::mme
