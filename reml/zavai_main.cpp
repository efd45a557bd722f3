// ZAVAI: REML estimation of (co)variance components by average-information
// and EM REML. No arguments; it works on the work files that ZAV1 left in
// the working directory.
#include "common/process/stop.h"
#include "common/run/process_start.h"
#include "reml/zavai_run.h"

int main() {
  zav::start_process();
  zav::reml::ZavaiState state;
  zav::reml::ZAVAI_RUN(state);
  zav::stop_run(0);
}
