// The scales of the dependency rule (common/dependency/dependency_rule.h) for
// the mixed-model equations of a set-up: every equation read at a unit
// diagonal, so that neither a trait nor one level of an effect recorded in
// other units changes the rank.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mme/setup_records.h"

namespace zav::mme {

// The dependency rule's scale of equations 1..neq with diagonal `diag`
// (diag[i] of equation i + 1): sparse::pivot_scales, its own diagonal. The
// restricted equations (0 = 0 with a unit diagonal, which has no units)
// keep the scale 1.
std::vector<double> dependency_scales(const SetupContext& cx, std::span<const double> diag,
                                      std::span<const std::int32_t> restricted = {});

}  // namespace zav::mme
