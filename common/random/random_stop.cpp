/*
 * Ends the run with status 16; a stop text is written only after standard output is flushed.
 */
#include "common/random/random_stop.h"

#include <cstdio>

#include "common/process/stop.h"

namespace zav::random {

void stop_with_message(std::string_view text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  stop_run(16);
}

void stop_failed() {
  stop_run(16);
}

}  // namespace zav::random
