// The run of the in-core solver program ZAV4: the work files, the model
// information, the checks of task and method, the ZAVDIM capacities, the
// equation counts and allocations, the (co)variance inverses, the linear-
// model driver, and the post-analysis steps (residuals, the solution file,
// trait deviations, specified solutions), then the deletion of the recoded
// data and the closing line. Every failure ends the process with exit
// status 16; a normal end returns.
#pragma once

#include "solve/zav4_state.h"

namespace zav::solve {

void ZAV4_RUN(Zav4State& st);

}  // namespace zav::solve
