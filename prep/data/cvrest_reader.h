// Reader of the restrictions on (co)variance components (READ_CVREST):
// the lines of the $VAR_REST section, copied to "CVREST.DIR", become the
// restriction flags of RMAT: VAR (variances), COV (covariances), COR
// (correlations) and V_R (diagonal elements tied to a ratio of sums over
// other matrices). Each line names its matrix 1..NRANDOM+1 (the last the
// residual) and then ALL or E with element numbers; element numbers outside
// the order of the matrix are rejected. Errors are printed and counted; the
// accepted restrictions are listed in tables.
//
// The conflict check (an element restricted as a component by a VAR or COV
// line and also as a correlation or through a ratio) looks at the marks of
// the VAR and COV lines only, so that a V_R line's own marks on its elements
// are not taken for a conflict.
#pragma once

#include <cstdint>
#include <string>

#include "common/run/run_services.h"
#include "prep/model/model_state.h"

namespace zav::prep::data {

// Reads `path` (normally "CVREST.DIR"); count: the number of errors found.
void READ_CVREST(RunContext& run, ModelState& ms, std::int32_t& count,
                 const std::string& path = "CVREST.DIR");

}  // namespace zav::prep::data
