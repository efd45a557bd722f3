// The effect and level of an equation in the terms of the model, from the
// equation tables of the set-up, for messages about single equations.
#pragma once

#include <cstdint>
#include <string>

#include "mme/setup_records.h"

namespace zav::mme {

// "covariable age of trait weight", "level 3 of fixed effect herd of trait
// weight", "level 12 of random factor 1 (animal)" (", component 2" when the
// factor has several): the first block of the set-up's tables that holds
// equation `eq`; empty when none does. Levels are the set-up's level
// numbers, as the solution file lists them.
std::string equation_name(const SetupContext& cx, std::int64_t eq);

}  // namespace zav::mme
