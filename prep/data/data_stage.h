// What the data steps of ZAV1 keep for the rest of the run (the writer of
// the work files reads it): the growable work arrays, the state of the two
// data passes, the counts of the equation numbering and the totals of the
// prior reader.
#pragma once

#include "prep/core/equation_counts.h"
#include "prep/core/work_arrays.h"
#include "prep/data/data_pass_state.h"
#include "prep/data/prior_reader.h"

namespace zav::prep::data {

struct DataStage {
  WorkArrays work;
  DataPassState pass;
  EquationCounts equations;
  PriorTotals priors;
};

}  // namespace zav::prep::data
