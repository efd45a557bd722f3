// The end of a run for a stop signal (SIGTERM, SIGINT), which the stop path
// (common/process/stop.h) notes when it comes.
#pragma once

#include "common/run/run_context.h"

namespace zav {

// Ends the run through fatal_stop, naming the signal in the listing and the
// run log, when a stop signal (SIGTERM, SIGINT) has come; the failure note
// of the program keeps what its completed rounds wrote. Called where a run
// can stop: at every check of the listing (run_log.h), and in the rounds
// and passes of the programs.
void check_stop_signal(RunContext& run);

}  // namespace zav
