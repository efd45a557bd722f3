// ZAV4: the in-core solver of the mixed-model equations. No arguments; it
// works on the work files that ZAV1 left in the working directory.
#include "common/process/stop.h"
#include "common/run/process_start.h"
#include "solve/zav4_run.h"

int main() {
  zav::start_process();
  zav::solve::Zav4State state;
  zav::solve::ZAV4_RUN(state);
  zav::stop_run(0);
}
