// The summary report of the package state on standard output (task 80):
// version, sizes, ordering, factor type, supernodes, rank, tolerances,
// memory and the times of the phases. It changes nothing; the caller runs
// the initialisation first when the state asks for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sparse/snldl/state_refs.h"

namespace zav::snldl {

void SNLDL_STAT(const StateRefs& st);

// Diagnostic print of the factor: TITLE, then row i = 1..N with the stored
// factor values (i, j) for j <= i and 0 for j > i under "(100" FORMAT ")"
// (default F11.5). Prints nothing before a numeric factorisation.
void snldl_print_factor(const StateRefs& st, std::optional<std::string_view> title = std::nullopt,
                        std::optional<std::string_view> format = std::nullopt);

// The most frequent supernode width (the smallest of equally frequent ones)
// and how many supernodes have it.
void snldl_sn_width_mode(std::int32_t nsuper, const Array1<std::int32_t>& xsuper,
                         std::int32_t& width, std::int32_t& count);

}  // namespace zav::snldl
