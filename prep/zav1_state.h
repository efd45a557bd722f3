// The state of one run of ZAV1: what its steps leave for the later ones.
#pragma once

#include <cstdint>
#include <string>

#include "common/run/run_services.h"
#include "common/run/step_timing.h"
#include "prep/core/model_dims.h"
#include "prep/data/data_stage.h"
#include "prep/directives/info.h"
#include "prep/directives/values.h"
#include "prep/model/model_state.h"

namespace zav::prep {

// Starting capacities of the work arrays, from the defaults or ZAVDIM.
struct Capacities {
  std::int32_t MFL = 100000;
  std::int32_t MDL = 300000;
  std::int32_t MAXNRM = 300000;
  std::int32_t MAXZHZ = 2000000;
  std::int32_t IFSPWSP = 4000000;
  std::int32_t MGSGR = 200;
};

struct Zav1State {
  RunContext run{"ZAV1    "};  // program id, run stamp, LINE_COUNT, run log, submit_dir
  DirectiveInfo info;          // read by the model interpretation
  DirectiveValues dv;          // everything else the directive reader found
  Capacities caps;
  std::int32_t NTHREADS = 1;
  std::string OS_NAME;   // operating-system family of the build
  StepTimer timer;       // clock 1 of the step timings
  ModelDims dims;        // model dimension arrays (ALLOC_MODEL_DIMS)
  ModelState model;      // MODEL, RMAT and the model's counts (ZAVINT)
  data::DataStage data;  // work arrays and results of the data passes
};

}  // namespace zav::prep
