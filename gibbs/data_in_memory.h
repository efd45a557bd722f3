// The records and the inverse relationship matrices in memory.
//
// ZAVgib_ALLOC sizes the covariance arrays that follow from the model's
// dimensions (GIF, GDET, RDET, the record residual inverse). READTOMXD
// reads every record pair of RCDATA_I / RCDATA_R into the per-record
// arrays (each record a list of its design entries sorted by equation,
// with its data values, weights, pattern and residual group), then the
// structure file of every random effect that has one into adjacency lists.
//
// Everything read is checked before it is used: exactly the number of
// records MODINF promises (fewer, more, or a record cut short end the run
// with a message, exit 16), level numbers, residual groups and patterns
// within their ranges, structure files present and holding levels of their
// effect. A data file without a first record gives status 1 ("Data not
// found" in the main program).
#pragma once

#include <cstdint>

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

// The record count is that of MODINF: both files must hold exactly NOBS
// whole records (a count they can't hold ends the run, exit 16, before
// anything is sized by it). False where a file lacks a first record.
bool check_record_count(const QornState& st);
void ZAVgib_ALLOC(QornState& st, std::int32_t& status);
void READTOMXD(QornState& st, std::int32_t& status);

}  // namespace zav::gibbs
