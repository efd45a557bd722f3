// ZAVAI_RUN: one run of the REML program, from opening the work files to
// the closing run-log line (the main program's Algorithm A).
#pragma once

#include "reml/zavai_state.h"

namespace zav::reml {

void ZAVAI_RUN(ZavaiState& st);

// The 45-character label of a method code, empty for an illegal one.
std::string method_label(std::int32_t imet);

}  // namespace zav::reml
