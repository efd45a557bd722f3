// The trait of each equation (ITRSOL), from the model records, the equation
// tables and the code table: regressions of type 0 and 1, the levels of
// the fixed class effects (read from CODE_TABLE, which is rewound before
// and after) and, when `neq` reaches beyond the fixed part, the random
// effects whose equations per level follow their traits (n_rc = n_cont).
// Equations none of these cover keep trait 0.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "mme/setup_records.h"

namespace zav::mme {

// ITRSOL(1..neq). With `intercept_only`, a fixed class effect gives its
// levels a trait only when its intercept flag is set (degrees of freedom).
Array1<std::int32_t> equation_traits(SetupContext& s, std::int32_t neq, bool intercept_only,
                                     std::string_view routine);

}  // namespace zav::mme
