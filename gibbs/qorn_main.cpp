// QORN: the Gibbs sampler of the package. No arguments; works in the
// current directory on the work files of ZAV1 and its option lines.
#include <memory>

#include "gibbs/chain_driver.h"
#include "gibbs/qorn_setup.h"
#include "gibbs/qorn_state.h"

extern "C" void openblas_set_num_threads(int num_threads);

int main() {
  // The sampler is single-threaded and its matrices are small: threads of
  // the linear-algebra library would cost more than they give.
  openblas_set_num_threads(1);
  auto st = std::make_unique<zav::gibbs::QornState>();
  zav::gibbs::QORN_SETUP(*st);
  zav::gibbs::CHAIN_DRIVER(*st);
  return 0;
}
