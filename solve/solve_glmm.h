// The generalised-model driver SOLVE_GLMM: GLM iterations on the fixed part
// of the model, then, when the model has random effects, GLMM iterations on
// the whole model. Every iteration forms the pseudo data from the current
// solutions, sets up and solves the equations, and prints its row of the
// convergence table: CD = sum (s - g)^2 / sum s^2 of the new solutions s
// against those of the iteration before, g. A phase ends when CD is no
// longer above its criterion (a NaN CD ends it too) or at its limit.
//
// Method 100 exports the equations instead of solving; with random effects
// it exports once, the whole equations (the GLM phase is passed over). The
// closing call of the sparse methods (code -1, the prediction error
// variances) is made only after a GLMM solve of the whole equations, so it
// always finds their factor.
//
// The absorbed-QTL iteration of lmm (when the model has such effects) runs
// after each solve of the whole equations; the GLM iterations on the fixed
// part hold no random effect, so they have no QTL effect to predict.
#pragma once

#include <cstdint>
#include <functional>

#include "mme/glmm_pseudo_data.h"
#include "solve/solve_lmm.h"

namespace zav::solve {

struct GlmmLimits {
  std::int32_t MAX_GLM_IT = 0;
  double GLM_CRIT = 0.0;
  std::int32_t MAX_GLMM_IT = 0;
  double GLMM_CRIT = 0.0;
};

struct GlmmDriver {
  LmmDriver& lmm;
  mme::PseudoData& pseudo;
  GlmmLimits limits;
  bool random_effects = false;  // some trait has random effects
};

// status: 0, or the non-zero status of the pseudo data, the restrictions or
// the front end.
void SOLVE_GLMM(GlmmDriver& driver, std::int32_t& status);

}  // namespace zav::solve
