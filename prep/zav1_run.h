// The main flow of ZAV1: one fixed sequence of steps from the run log's
// start line to the written work files.
#pragma once

#include <memory>

#include "prep/zav1_state.h"

namespace zav::prep {

// Runs ZAV1 on `st`; never returns (the run ends through stop_run).
[[noreturn]] void ZAV1_MAIN(Zav1State& st);

}  // namespace zav::prep
