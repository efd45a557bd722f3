// The programs of the sampler's end-to-end tests, run in a scratch folder.
#pragma once

#include <string>

#include "test_util.h"

namespace qorn_runs {

// ZAV1 and QORN are built (the tests skip without them).
inline bool programs_built() {
  return zav_test::programs_built({"ZAV1", "QORN"});
}

inline zav_test::RunResult run(const std::string& program, const zav_test::ScratchDir& dir,
                               const std::string& in = "") {
  return zav_test::run_program(program, dir, in);
}

}  // namespace qorn_runs
