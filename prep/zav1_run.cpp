#include "prep/zav1_run.h"

#include "common/run_services.h"
#include "common/step_timing.h"
#include "common/stop.h"
#include "prep/directive_io.h"
#include "prep/directive_reader.h"
#include "prep/value_helpers.h"
#include "prep/zav1_setup.h"

namespace zav::prep {

void ZAV1_MAIN(Zav1State& st) {
  RunContext& run = st.run;
  RUN_LOG(run, "", "", "");
  DATE_STAMP(run.run_stamp);
  run.line_count = 0;
  BANNER(run);
  STEP_TIMING(run, st.timer, 0, 1, run.program_id);
  st.OS_NAME = "Linux";
  SET_THREADS(st);
  PRINT_PACKAGE_BANNER(st);
  READ_ZAVDIM(st);
  PRINT_RUN_ENVIRONMENT(run);
  const std::int32_t status = READ_DIRECTIVES(st);
  if (status != 0) RUN_LOG(run, "Error(s) detected in the directive file", "", "", status);
  STEP_TIMING(run, st.timer, 1, 1, "Process DIR file");

  // The steps after the directive file are not part of this program yet:
  // say so, and fail, so that a partial run is never taken for a finished one.
  dio::out(" ZAV1: model phase not built yet");
  RUN_LOG(run, "ZAV1: model phase not built yet", "", "", 16);
  zav::stop_run(16);
}

}  // namespace zav::prep
