// A value read from an input file that the run cannot use: the listing
// gets a blank line, "ERROR - " and what is wrong, the place indented and
// a blank line; the run log the same two texts, and the run ends with 16.
#pragma once

#include <string>

#include "common/run/run_context.h"

namespace zav {

[[noreturn]] void refuse_input(RunContext& run, const std::string& what, const std::string& where);

}  // namespace zav
