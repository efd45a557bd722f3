// The groups of equations whose units go together: the levels of one fixed
// class effect of one trait, of one covariable of one trait, and of one
// component of one random factor. Recording a trait in other units scales
// every group of that trait alike, and a covariable in other units its own
// group, so a scale taken over a group (the dependency rule's,
// common/dense/dependency_rule.h) follows the units.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mme/setup_records.h"

namespace zav::mme {

// Group (from 0) of equations 1..neq; equations no table covers share the
// last group.
std::vector<std::int32_t> equation_groups(const SetupContext& cx, std::int64_t neq);

// The dependency rule's scale of equations 1..neq with diagonal `diag`
// (diag[i] of equation i + 1): sparse::pivot_scales over equation_groups.
// The restricted equations (0 = 0 with a unit diagonal, which has no units)
// are left out of their groups and keep the scale 1.
std::vector<double> dependency_scales(const SetupContext& cx, std::span<const double> diag,
                                      std::span<const std::int32_t> restricted = {});

}  // namespace zav::mme
