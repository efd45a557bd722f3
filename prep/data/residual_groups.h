// Residual groups and trait combinations of the residual entry of RMAT,
// right after the first pass: the residual-group codes (or the single code
// 1 when the residual has no groups) and the missing-trait patterns are
// numbered in ascending code order, the residual's group and pattern arrays
// are allocated, and the codes, levels and record counts are stored in
// hetgr_code / hetgr_c_num / hetgr_n_obs and isit / isit_c_num / isit_n_obs.
#pragma once

#include "common/run/run_services.h"
#include "prep/core/model_dims.h"
#include "prep/core/work_arrays.h"
#include "prep/data/data_pass_state.h"
#include "prep/model/model_state.h"

namespace zav::prep::data {

void RESIDUAL_GROUPS(RunContext& run, ModelState& ms, WorkArrays& w, ModelDims& dims,
                     DataPassState& dp);

}  // namespace zav::prep::data
