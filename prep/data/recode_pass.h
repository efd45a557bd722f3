// Recoding pass (ZAVWDF): reads every data record again, decides which
// traits it serves by the rules of the first pass, replaces every class
// code by its level and every ID by its recoded number, and writes one
// record of NI_RC integers to RCDATA_I and one of NR_RC reals to RCDATA_R
// for each record with at least one used trait.
//
// Integer record: 1..NABS the absorbed codes as read; then the fixed class
// levels (f_ef_rci), the random-factor IDs (r_id_rci), the residual group
// level, the subject and sequence of a CURE model, the censoring codes;
// then the missing-trait pattern, its level and the record's number in the
// data file. Real record: covariables, observations, weights, offsets and
// upper bounds of censoring intervals.
#pragma once

#include <cstdint>

#include "common/run/run_services.h"
#include "prep/core/model_dims.h"
#include "prep/core/work_arrays.h"
#include "prep/data/data_pass_state.h"
#include "prep/model/model_state.h"

namespace zav::prep::data {

// The class-effect and ID positions of the integer record as the model
// interpretation numbers them start at 1, where the absorbed codes stand.
// This moves every one of them (f_ef_rci, r_ef_rci, ef_rci, and the
// factors' cont_eff_rci, r_id_rci, t_r_id_rci) behind the NABS absorbed
// codes, so that neither overwrites the other; every reader of the record
// takes the positions from MODINF and so follows the same layout.
void place_after_absorbed_codes(ModelState& ms);

// Sets NI_RC, NR_RC, NWGT and the position components of MODEL (wgt_rci,
// subject_rci, seq_rci, cens_rci, offset_rci, int_max_rci); adds the GLMM
// traits without a weight column to TraitIdWithWeight.
void layout_recoded_records(ModelState& ms, DataPassState& dp);

void ZAVWDF(RunContext& run, ModelState& ms, WorkArrays& w, ModelDims& dims, DataPassState& dp,
            std::int32_t ISCALE, std::int32_t IPRINT);

}  // namespace zav::prep::data
