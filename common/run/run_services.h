// Run services shared by the five programs, in one header for the
// programs' drivers and the folders above common/: the run's context, the
// run log with the package's exit-code protocol, the stop-signal check,
// allocation-failure reports, the page header, the directive-error stop and
// the integer-to-text conversion. Inside common/ each folder includes the
// header it needs instead.
#pragma once

#include "common/run/alloc_error.h"
#include "common/run/banner.h"
#include "common/run/directive_error_stop.h"
#include "common/run/int_to_text.h"
#include "common/run/run_context.h"
#include "common/run/run_log.h"
#include "common/run/stop_signal.h"
