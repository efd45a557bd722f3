// Pseudo data of the GLM and GLMM iterations (GLM_PSEUDO_DATA,
// GLMM_PSEUDO_DATA): a copy of RCDATA_R in which, for every observed trait
// of a generalised model, the observation becomes the working variable and
// the weight the working weight of the iteration. RCDATA_R is read on unit
// 41; the copy RCDATA_R_PSEUDO is written on unit 51, the unit from which
// the set-up reads the real part of the records, and both record units (50
// and 51) are left rewound.
//
// Start mode (the first iteration of a run without solutions yet) starts
// from the observations: mu = (y + c) / (1 + 2c) with c the trait's
// correction factor. Update mode forms the linear predictor of each record
// from the current solutions (GLM: the fixed part only). A trait without a
// weight column keeps its observation's working variable but has no place
// for a working weight, so nothing is written outside the record.
#pragma once

#include <cstdint>

#include "common/parser/function_parser.h"
#include "mme/setup_records.h"

namespace zav::mme {

struct PseudoData {
  SetupContext& cx;            // model, tables, store (sol), record buffers
  fparse::FunctionParser* fp;  // the compiled user functions (slots 5k-4 .. 5k)
  std::int32_t MAX_GLM_IT = 0;
  std::int64_t N_OBS_RECORDS = 0;  // records of the data
  std::int64_t N_PSEUDO_READ = 0;  // records of the last call
  // The first record of the last call whose working variable or working
  // weight (as stored) is not finite, or whose working weight for a
  // positive weight is not positive (a mean outside the domain of the link
  // or the variance function); record 0 when there is none. The values are
  // reported, not checked: what to do is the caller's decision.
  struct Unusable {
    std::int64_t record = 0;
    std::int32_t trait = 0;
    double mu = 0.0, working_value = 0.0, working_weight = 0.0;
  };
  Unusable unusable = {};
};

// status: 0, or 1 when the number of records read differs from
// N_OBS_RECORDS (reported on the listing).
void GLMM_PSEUDO_DATA(PseudoData& pd, std::int32_t iter, std::int32_t& status);
void GLM_PSEUDO_DATA(PseudoData& pd, std::int32_t iter, std::int32_t& status);

}  // namespace zav::mme
