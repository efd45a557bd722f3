// ZAV1, the data-preparation program.
#include "common/library_threads.h"
#include "prep/zav1_run.h"

int main(int, char** argv) {
  zav::start_with_one_library_thread(argv);
  auto st = std::make_unique<zav::prep::Zav1State>();
  zav::prep::ZAV1_MAIN(*st);
  return 16;
}
