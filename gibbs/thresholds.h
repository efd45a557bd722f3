// Categorical traits (type code 3): an ordered category 1..n observed
// through a normal liability cut by n - 1 thresholds.
//
// CATSET builds one record per categorical trait and the table of observed
// categories (the record value rounded to the nearest integer), lists the
// category frequencies, computes the initial thresholds from the cumulative
// frequencies rescaled so that thresholds 1 and n - 1 are 0 and 1, and
// draws each record's initial liability inside its category. Categories
// that are not coded 1, 2, ..., n with a record in each, and traits with
// fewer than three categories (whose thresholds the rescaling cannot fix),
// end the run with a message (exit 16).
//
// THRSAMP draws thresholds 2 .. n - 2 uniformly between the largest
// liability of the category below and the smallest of the category above,
// keeps 1 and n - 1 at 0 and 1, and at the stored rounds of analysis types
// 2 to 4 adds them to their sums and writes them to `threshold`.
#pragma once

#include <cstdint>

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

void CATSET(QornState& st);
void THRSAMP(QornState& st, std::int32_t round, std::int32_t type, std::int32_t& status);

// The posterior means and standard deviations of the thresholds on the
// listing (end of a chain, N stored samples).
void threshold_summary(QornState& st, double N);

}  // namespace zav::gibbs
