// ZAV_RESIDUAL: the residual of every record after the solve, written to
// RESIDUAL, with the "Model Statistics" block on the listing; ZAV_DF: the
// degrees of freedom of the fixed part per trait.
//
// icode 1 makes one pass over RCDATA_I / RCDATA_R (units 50, 51; for a
// model with a GLMM trait the observed values from unit 41, where the
// generalised driver leaves them). Every record with an observed trait
// gives one RESIDUAL record: the record number, the NTRAIT observations
// (4-byte reals) and NTRAIT values (8-byte reals) per group:
//   linear model: predicted values, residuals, hat elements, observations
//                 corrected for the fixed effects;
//   GLMM model:   linear predictors, predicted means, residuals y - mu,
//                 deviance residuals, Pearson residuals, and the hat
//                 elements when the mode computes a hat.
// In a linear record a trait that the record lacks has the value standing
// in the record as prediction and residual and 0 as corrected observation;
// in a GLMM record all its values are MISSING_BOUND. RES_FORMAT 1 gives a
// text file (unit 9, list-directed records), any other value an
// unformatted sequential file (unit 60). The file is written anew and
// closed at the end of the pass.
//
// The hat element of trait t is R^-1(t,t) * sum z_a z_b C^-1(e_a, e_b) over
// the pairs of design entries of trait t, with the inverse from cx.inverse
// in the pair order of the sparse mode or the product order of the dense
// mode (residual_mode). Without an inverse (cx.inverse null), or where the
// mode computes none, the hat values are 0.
//
// icode 2 prints the description of the file; any other icode prints the
// list of valid codes and returns status 16.
#pragma once

#include <cstdint>
#include <span>

#include "common/fio/work_units.h"
#include "mme/post_context.h"

namespace zav::mme {

struct ResidualMode {
  enum class Hat { none, sparse, dense };
  Hat hat = Hat::none;
  bool described = false;  // text records leave room for seven values a trait
};

// The mode of a program (ITASK 11 ZAV4, 1 ZAVAI) and method.
ResidualMode residual_mode(std::int32_t ITASK, std::int32_t IMETHOD,
                           std::int32_t sparse_inverse_option);

void ZAV_RESIDUAL(PostContext& cx, std::int32_t icode, std::int32_t& status);

// Fills cx.setup.store.fixe_df(1..NTRAIT): per trait the fixed-part
// equations whose PEV counts as positive, plus one per contribution of
// every PED effect with fixed phantom parent groups (method 6 without a
// random factor). A PEV is judged times the equation's diagonal
// (diagonal[e - 1], mme/pev_sign.h); where that is not known, against
// 1e-18 of its trait's residual variance. Reads CODE_TABLE (unit 54) from
// its start.
void ZAV_DF(PostContext& cx, std::span<const double> diagonal = {});

}  // namespace zav::mme
