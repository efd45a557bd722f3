// The prior (starting) (co)variances of MODINF, checked once they are
// read: every element of every random effect's matrix and of the residual
// matrix (of each residual group) must be a finite number. The first that
// is not ends the run (exit 16) naming the matrix, the element and the
// value; elements the residual fixes at zero are not read.
#pragma once

#include "common/run/run_services.h"
#include "modelinfo/model_info.h"

namespace zav::modelinfo {

void check_prior_values(RunContext& run, const ModelInfo& mi);

}  // namespace zav::modelinfo
