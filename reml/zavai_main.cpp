// ZAVAI: REML estimation of (co)variance components by average-information
// and EM REML. No arguments; it works on the work files that ZAV1 left in
// the working directory.
#include "common/library_threads.h"
#include "common/stop.h"
#include "reml/zavai_run.h"

int main(int, char** argv) {
  zav::start_with_one_library_thread(argv);
  zav::reml::ZavaiState state;
  zav::reml::ZAVAI_RUN(state);
  zav::stop_run(0);
}
