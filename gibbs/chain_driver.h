// The chain driver: burn-in and sampling rounds with the STOP file, the
// progress lines and the DIC sums, then GIBOUT, the status file and the
// closing lines. Returns to the caller, which ends the run with status 0.
#pragma once

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

void CHAIN_DRIVER(QornState& st);

}  // namespace zav::gibbs
