// The summary report of the package state on standard output (task 80):
// version, sizes, ordering, factor type, supernodes, rank, tolerances,
// memory and the times of the phases (SNLDL_STAT, declared with the other
// phases). It changes nothing but runs the initialisation first when the
// state asks for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/memory/array1.h"
#include "sparse/snldl/snldl_phases.h"
#include "sparse/snldl/state/snldl_state.h"

namespace zav::snldl {

// Diagnostic print of the factor: TITLE, then row i = 1..N with the stored
// factor values (i, j) for j <= i and 0 for j > i under "(100" FORMAT ")"
// (default F11.5). Prints nothing before a numeric factorisation.
void snldl_print_factor(PackageState& s, std::optional<std::string_view> title = std::nullopt,
                        std::optional<std::string_view> format = std::nullopt);

// The most frequent supernode width (the smallest of equally frequent ones)
// and how many supernodes have it.
void snldl_sn_width_mode(std::int32_t nsuper, const Array1<std::int32_t>& xsuper,
                         std::int32_t& width, std::int32_t& count);

}  // namespace zav::snldl
