// One round of the sampler over all equation groups (GIBSCAN) and the
// record passes it is built from.
//
// VELKO_RHS rebuilds every right-hand side and every level's diagonal block
// from the records in memory and adds the random effects' inverse
// covariance matrices; VELKO_GS removes from one group's right-hand sides
// the contributions of the equations outside the group's own levels, with
// the current solutions (Gauss-Seidel order). Velko_sscp forms the
// residuals of the round, draws the missing traits (MISSIMPUTE), forms the
// residual sums of squares per residual group with the new draws and sums
// -log p(y|theta).
//
// GIBSCAN solves each level's block by sweeping (analysis types 0 and 1)
// or draws it from its full conditional normal distribution (types 2 and
// above), then forms the residual work, draws the (co)variance matrices
// (types 3 and above), saves the generator state and, at stored rounds,
// adds to the posterior sums and writes the sample files. The failed
// Cholesky factorisation of a block ends the run with exit code 27.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/memory/array1.h"
#include "gibbs/qorn_state.h"

namespace zav::gibbs {

void VELKO_RHS(QornState& st, std::int32_t round, std::int32_t type,
               const Array1<std::int32_t>& mv);
void VELKO_GS(QornState& st, std::int32_t round, std::int32_t g, std::int32_t type);
void Velko_sscp(QornState& st, std::int32_t round, std::int32_t type, double& lpy);
// e (NT) in/out: the record's residuals, the missing ones drawn from their
// conditional distribution given the observed ones; lpy += the record's
// -log density terms of the observed traits.
void MISSIMPUTE(QornState& st, Array1<double>& e, std::int32_t isit, const Array2<double>& R,
                double& lpy);

// After a round's draws of the solutions: the residual sums and fit
// (type > 0, with the py line of a stored round), the (co)variance draws
// (type 3 and above) and the generator state saved before the latent
// traits are drawn. Returns whether the round is stored.
bool round_sums_and_covariances(QornState& st, std::int32_t round, std::int32_t type,
                                const Array1<std::int32_t>& mv, double& fit);

void GIBSCAN(QornState& st, std::int32_t round, std::int32_t type, const Array1<std::int32_t>& mv,
             double& nsamp, double& fit, std::int32_t& status);

}  // namespace zav::gibbs
