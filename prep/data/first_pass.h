// First pass over the data (ZAVFP1): reads every record once, decides which
// traits each record can be used for, counts what is deleted or out of
// range, enters every class code that a used trait needs into the code tree
// of its effect (IFT, ITOPR, the residual groups, the missing-trait
// patterns) and gathers the statistics per trait, weight and covariable.
// The data files are left rewound for the recoding pass.
#pragma once

#include "common/run/run_services.h"
#include "prep/core/model_dims.h"
#include "prep/core/work_arrays.h"
#include "prep/data/data_pass_state.h"
#include "prep/model/model_state.h"

namespace zav::prep::data {

// Checks every input column that the model names against NI and NR, so
// that no record value is fetched from outside the record; a column out of
// range ends the run with a message naming the trait or factor.
void check_model_columns(RunContext& run, const ModelState& ms, const DataPassState& dp);

// Traits (bit t-1) whose contributions read ID column i of random factor k.
std::uint32_t id_column_traits(const modelinfo::RmatRecord& factor, std::int32_t i);

// Missing-trait pattern of the used traits: the sum of 2^(NTRAIT-t) over
// the traits t with KF(t) = 0.
std::int32_t trait_pattern(const Array1<std::int32_t>& KF, std::int32_t ntrait);

// Deletion reasons of trait t in the current record: absorbed or class
// codes of 0 or below, a censoring code other than -1..2, a missing
// covariable or weight. Sets L_INT_CENS when the censoring code is 2.
std::int32_t deletion_reasons(const modelinfo::ModelRecord& m, DataPassState& dp);

// The first deletion reason of trait t in the current record, in the order
// deletion_reasons tests them (the record must have one).
DataPassState::DropCause first_drop_cause(const modelinfo::ModelRecord& m, const DataPassState& dp);

// The record's presence (KF) by the rules shared by both passes: a missing
// observation, and a binary observation outside 0..1 (which also counts in
// N_BIN_ERR when count_errors is set and becomes the missing-value code).
// Returns true when some trait is still used.
bool mark_present_traits(const ModelState& ms, DataPassState& dp, bool count_errors);

void ZAVFP1(RunContext& run, ModelState& ms, WorkArrays& w, ModelDims& dims, DataPassState& dp);

}  // namespace zav::prep::data
