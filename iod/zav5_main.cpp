// ZAV5: the solver of the mixed-model equations by iteration on data. No
// arguments; it works on the work files that ZAV1 left in the working
// directory.
#include "common/process/stop.h"
#include "common/run/process_start.h"
#include "iod/zav5_run.h"

int main() {
  zav::start_process();
  zav::iod::Zav5State state;
  zav::iod::ZAV5_RUN(state);
  zav::stop_run(0);
}
