// ZAV5: the solver of the mixed-model equations by iteration on data. No
// arguments; it works on the work files that ZAV1 left in the working
// directory.
#include "common/library_threads.h"
#include "common/stop.h"
#include "iod/zav5_run.h"

int main(int, char** argv) {
  zav::start_with_one_library_thread(argv);
  zav::iod::Zav5State state;
  zav::iod::ZAV5_RUN(state);
  zav::stop_run(0);
}
