// ZAV4: the in-core solver of the mixed-model equations. No arguments; it
// works on the work files that ZAV1 left in the working directory.
#include "common/library_threads.h"
#include "common/stop.h"
#include "solve/zav4_run.h"

int main(int, char** argv) {
  zav::start_with_one_library_thread(argv);
  zav::solve::Zav4State state;
  zav::solve::ZAV4_RUN(state);
  zav::stop_run(0);
}
