// ZAV1, the data-preparation program.
#include "common/run/process_start.h"
#include "prep/zav1_run.h"

int main() {
  zav::start_process();
  auto st = std::make_unique<zav::prep::Zav1State>();
  zav::prep::ZAV1_MAIN(*st);
  // ZAV1_MAIN is noreturn and ends through stop_run, so this isn't reached.
  return 16;
}
