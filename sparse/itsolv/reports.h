// The shared reports of the methods: the loading and echo of the run state
// and the system, the line per iteration, and the closing accuracy
// estimate with its optional listing of the solution and the residual.
#pragma once

#include <cstdint>

#include "sparse/itsolv/itsolv.h"
#include "sparse/itsolv/preparation.h"
#include "sparse/itsolv/run_state.h"

namespace zav::itsolv {

// Loads the run state from IPARM and RPARM (the start of every method);
// prints nothing.
void ECHO_PARAMETERS(RunState& st, const IntArray& iparm, const RealArray& rparm, int method);

// Call code 1: loads the run state as ECHO_PARAMETERS does, prints the
// system when IPARM(2) >= 5 and the initial parameters. Call code 2: prints
// the final parameters.
void ECHO_SYSTEM(RunState& st, const System& s, const IntArray& iparm, const RealArray& rparm,
                 int call);

// One line per iteration at LEVEL >= 2 (the table heading at ITER 0), and
// the iterate U(i)/A(i) at LEVEL >= 4, written through W.
void ITERATION_OUTPUT(const RunState& st, std::int64_t n, const RVec& a, const RVec& u,
                      const RVec& w, int method);

// DIGIT1 from the last stopping test, DIGIT2 from the relative residual of
// the unscaled system; W receives the residual.
void ERROR_ESTIMATE(RunState& st, const System& s, const RVec& w, double& digit1, double& digit2,
                    std::int32_t idgts);

}  // namespace zav::itsolv
