// Page header of the listing.
#pragma once

#include "common/run/run_context.h"

namespace zav {

// Page header on standard output (a "1" in column 1 unless line_count is 0,
// program id, title, run stamp) and an empty line; sets run.line_count to 2.
void BANNER(RunContext& run);

}  // namespace zav
