// Reader of the prior (co)variance matrices (READ_PRIORS).
//
// The prior file (the copy "PARIN" of an inline $PRIOR section, or the
// user's file) holds element lines "k i j value" (matrix k, row i, column
// j; the residual is k = NRANDOM+1) with an optional fifth value, the code
// of a heterogeneous residual group, and repeat lines containing the word
// REPEAT followed by a count, which copy the matrix given last to the next
// matrix numbers. Without a $PRIOR section the tasks REML and Gibbs
// sampling take identity matrices.
//
// Every problem found is reported through the run log; after the file has
// been read and checked, any reported problem ends the run with exit 16, as
// do a missing prior file, a task that needs priors without them, and a
// file with no line. Elements outside their matrix and group codes that
// the residual-group variable does not take are reported and not stored.
//
// Afterwards: the inverses (ZAVGRI), SPRE (the residual standard
// deviations), the zero residual covariances, reg_n_rci, the contribution
// positions cont_t_rci, cont_eff_rci, cont_rr_rci, grp_rci of a grouped
// residual, p_cov_mat and the prior variance ratios p_ratio.
#pragma once

#include <cstdint>
#include <string>

#include "common/run/run_services.h"
#include "prep/core/work_arrays.h"
#include "prep/data/data_pass_state.h"
#include "prep/model/model_state.h"

namespace zav::prep::data {

struct PriorTotals {
  std::int32_t n_fixed_effects = 0;  // sum of n_fixed over the traits
  std::int32_t n_id_columns = 0;     // sum of n_random_id over all RMAT entries
};

void READ_PRIORS(RunContext& run, ModelState& ms, WorkArrays& w, const DataPassState& dp,
                 std::int32_t ITASK, const std::string& prior_file, PriorTotals& totals);

}  // namespace zav::prep::data
