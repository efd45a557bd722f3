// Listing parts of the residual pass: the "Model Statistics" block after
// the pass and the description of the RESIDUAL file.
#pragma once

#include "common/memory/array1.h"
#include "mme/post_context.h"
#include "mme/residuals.h"

namespace zav::mme {

// Deviance and Pearson sums per trait, plain and scaled by the residual variance.
struct DevianceSums {
  Array1<double> D, SD, P, SP;
  explicit DevianceSums(std::int32_t ntrait)
      : D(ntrait, 0.0), SD(ntrait, 0.0), P(ntrait, 0.0), SP(ntrait, 0.0) {}
};

// df_known: ZAV_DF has filled store.fixe_df.
void print_model_statistics(PostContext& cx, const DevianceSums& sums, bool df_known);

void print_residual_description(PostContext& cx, const ResidualMode& mode, bool glmm);

}  // namespace zav::mme
