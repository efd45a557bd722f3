// Scaling of the (co)variance matrices by the residual standard deviations
// (SCALE_THETA). Code 1 divides, code 2 multiplies every element (i, j) of
// every matrix by SPRE of the traits of row i and column j: the random
// effects' matrices, and the residual's matrix with the matrix of every
// residual group (group 0 included). Any other code prints
// " Undefined scaling of (co)variance parameters attempted" on the listing
// and returns status 1; code 1 with a scale factor that is not positive
// and finite changes nothing and returns status 2 (the scaled matrices and
// data would be infinite or not a number).
//
// The trait of a row is the one the estimates are reported by: a random
// effect's contribution trait (cont_t_no; none for a reduced-rank factor,
// factor 1), the residual's t_no (the row itself when absent).
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "modelinfo/rmat_record.h"

namespace zav::modelinfo {

void SCALE_THETA(RunContext& run, RmatArray& RMAT, std::int32_t NRANDOM, const Array1<double>& SPRE,
                 std::int32_t code, std::int32_t& status);

// The trait whose SPRE factor scales row i of RMAT entry k (0: none).
std::int32_t scale_trait(const RmatRecord& r, bool residual, std::int32_t i);

}  // namespace zav::modelinfo
