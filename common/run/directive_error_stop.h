// Fatal stop of the data-preparation program after errors in the directives.
#pragma once

#include <optional>

#include "common/run/run_context.h"

namespace zav {

// With copy_listing set and a file ZAV_LOG present, prints a page header and
// copies the directive listing ZAV_LOG first. Always exit 16.
[[noreturn]] void DIRECTIVE_ERROR_STOP(RunContext& run,
                                       std::optional<bool> copy_listing = std::nullopt);

}  // namespace zav
