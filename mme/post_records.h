// Steps of the record passes after the solve (residuals, trait
// deviations) that the set-up's own steps do not cover.
#pragma once

#include "mme/setup_records.h"

namespace zav::mme {

// The record's residual group and missing-trait pattern checked against
// the residual inverses held (HETGR_RIIF); a value outside ends the run
// with a message naming RCDATA_I and the record, exit 16.
void check_residual_indices(const SetupContext& cx, const DesignRow& row);

// The record's weights: for every trait with a weight column, weight_vec
// takes the record's weight and weight_vec_sqrt its root (the 4-byte root
// when single_root, else the 8-byte one). A weight of 0 or below counts
// as 1, as the set-up of the equations takes it, so that the passes weigh
// every record as the equations did.
void record_weights(SetupContext& cx, bool single_root);

// True when some trait has a weight column.
bool any_weight_column(const SetupContext& cx);

// Reads records until one with some trait observed; its trait-presence
// word and missing-trait pattern go to row.P and row.p. False at the end.
bool next_observed_record(SetupContext& cx, RecordPass& pass, DesignRow& row);

// The trace of record n on the screen: its integer and real fields, the
// residual inverse it is weighed with and its weights.
void write_record_trace(std::int64_t n, const RecordBuffers& b, const Array2<double>& riif);

}  // namespace zav::mme
