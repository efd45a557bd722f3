// Reports of failed allocations and releases of work arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/run/run_context.h"

namespace zav {

// Allocation-failure reports on the screen and in the run log; exit 16.
[[noreturn]] void ALLOC_ERROR4(RunContext& run, std::string_view routine, std::string_view array,
                               std::int32_t count, std::int32_t status,
                               std::optional<std::string_view> message = std::nullopt);
[[noreturn]] void ALLOC_ERROR8(RunContext& run, std::string_view routine, std::string_view array,
                               std::int64_t count, std::int32_t status,
                               std::optional<std::string_view> message = std::nullopt);
// A failed release: report on the screen only, exit 16 (in ZAV1 through
// DIRECTIVE_ERROR_STOP).
[[noreturn]] void DEALLOC_ERROR(RunContext& run, std::string_view routine, std::string_view array,
                                std::int32_t status);

}  // namespace zav
