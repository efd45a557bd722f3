// The (co)variance-matrix draws of a round and their work arrays.
//
// QORNVAR_ALLOC creates one work record per covariance matrix (random
// effects, then residual groups) and the residual trait lists lc (free
// variance: type codes 1-3), cc (binary liabilities: 4) and ccu (mixture
// traits: 5, 7, 8), as positions in the residual's trait list.
//
// GEN_RESTRICTED_COV draws one residual group's covariance matrix: E is the
// inverse of the group's SSCP plus prior part (rescaled by SCALE when that
// is given), R the previous draw in and the new one out. Free-variance
// traits get an inverse-Wishart block, binary liabilities a block of unit
// conditional variances with normal regression coefficients on them, and
// mixture traits the identity, uncorrelated with the others. With SCALE the
// liability and mixture traits, wherever they stand in the trait list,
// leave with variance 1 and SCALE holds their factors; the free-variance
// factors are not changed.
//
// COVSSCP adds each random effect's sums of squares and products of its
// sampled solutions (through the inverse relationship matrix where it has
// one) to its column of sscp; SAMPCOV adds the prior parts, draws every
// matrix (inverse Wishart for the random effects, the restricted residual
// draw for each residual group) and publishes the draws to GIF, RCOV,
// RCOVI, IDET_RVAR and LVDET; sscp then holds the drawn matrices, packed.
// A draw whose degrees of freedom are below the order of its matrix ends
// the run with a message naming the matrix (exit 16).
#pragma once

#include <cstdint>
#include <vector>

#include "common/memory/array1.h"
#include "gibbs/qorn_state.h"

namespace zav::gibbs {

void QORNVAR_ALLOC(QornState& st, const Array1<std::int32_t>& mv, std::int32_t& status);

void GEN_RESTRICTED_COV(QornState& st, const std::vector<std::int32_t>& lc,
                        const std::vector<std::int32_t>& cc, const std::vector<std::int32_t>& ccu,
                        Array2<double>& E, std::int32_t df, Array2<double>& R,
                        Array1<double>* SCALE);

void COVSSCP(QornState& st, const Array1<std::int32_t>& mv);
void SAMPCOV(QornState& st, std::int32_t round, const Array1<std::int32_t>& mv);

}  // namespace zav::gibbs
