#include "common/stop.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace zav {

void stop_run(int status) {
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

}  // namespace zav
