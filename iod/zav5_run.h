// The run of ZAV5: work files, model information, checks of task and
// relationship method, optional input and ZAVDIM, the parameter and
// structure listings, the buffer plan, the buffering, the structures, the
// set-up, the solver, the solution check, the residuals, the solution file
// and the trait deviations, with a timing line after every step. Every
// failure ends the process with exit status 16; a normal end returns.
#pragma once

#include "iod/zav5_state.h"

namespace zav::iod {

void ZAV5_RUN(Zav5State& st);

// ZAV5_OPEN_FILES request 1 (work files and scratch units) and 2 (oldsol).
void ZAV5_OPEN_FILES(std::int32_t request, std::int32_t& rcf_present, std::int32_t& status);
void ZAV5_CLOSE_FILES(std::int32_t& status);

// Reads the optional-input file (the run parameters of its four lines).
void read_optional_input(Zav5State& st, const std::string& name);

}  // namespace zav::iod
