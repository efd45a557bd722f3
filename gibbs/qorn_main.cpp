// QORN: the Gibbs sampler of the package. No arguments; works in the
// current directory on the work files of ZAV1 and its option lines.
#include <memory>

#include "common/process/stop.h"
#include "common/run/process_start.h"
#include "gibbs/chain_driver.h"
#include "gibbs/qorn_setup.h"
#include "gibbs/qorn_state.h"

int main() {
  zav::start_process();
  auto st = std::make_unique<zav::gibbs::QornState>();
  zav::gibbs::QORN_SETUP(*st);
  zav::gibbs::CHAIN_DRIVER(*st);
  // The files and the listing are closed with a check: a run whose output
  // could not be written completely does not end with 0.
  zav::stop_run(0);
}
