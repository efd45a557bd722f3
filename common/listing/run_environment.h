// Where a run executes: host, submission directory and working directory.
#pragma once

#include "common/run/run_context.h"

namespace zav {

// Execution host, submission directory (first line of ST_DIR, when that file
// exists) and working directory on the listing; sets run.work_dir and
// run.submit_dir. An ST_DIR without a first line ends the program with 16.
void PRINT_RUN_ENVIRONMENT(RunContext& run);

}  // namespace zav
