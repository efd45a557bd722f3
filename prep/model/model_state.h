// What the model interpretation ZAVINT leaves for the rest of ZAV1: the
// model records of the traits, the variance-structure records of the random
// factors and the residual, and the model's counts and tables. The data
// passes, the listings and the model-information writer read it; the model
// description listing completes a few MODEL components.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "modelinfo/logical.h"
#include "modelinfo/model_record.h"
#include "modelinfo/rmat_record.h"

namespace zav::prep {

struct ModelState {
  modelinfo::ModelArray MODEL;  // 1..NTRAIT
  modelinfo::RmatArray RMAT;    // 1..NRANDOM+1, the last the residual

  std::int32_t NTRAIT = 0;
  std::int32_t NGaussTraits = 0;
  std::int32_t NRightCensTraits = 0;
  std::int32_t NCatTraits = 0;
  std::int32_t NBinTraits = 0;
  std::int32_t N_GAUSS_CENS = 0;  // NGaussTraits + NRightCensTraits
  std::int32_t N_CAT_BIN = 0;     // NCatTraits + NBinTraits

  std::int32_t N_ABSORB_MAX = 0;  // largest n_absorb
  std::int32_t MAX_N_EF = 0;      // largest n_ef
  std::int32_t MAX_N_FIXED = 0;   // largest n_fixed
  std::int32_t MAX_N_RANDOM = 0;  // largest n_random
  std::int32_t NRANDOM = 0;       // number of random factors (largest CV-matrix number)
  std::int32_t N_RANDOM_NO_QTL = 0;

  std::int32_t N_WEIGHTED = 0;             // traits with a weight
  Array1<std::int32_t> TraitIdWithWeight;  // 1..NTRAIT, the weighted traits first

  std::int32_t N_REG_TOTAL = 0;                   // regressions over all traits
  std::int32_t MAX_N_REG = 0;                     // largest n_reg
  std::int32_t MAX_N_DIF_REG = 0;                 // largest n_dif_reg
  std::int32_t N_COV_VARS = 0;                    // distinct covariable columns over all traits
  Array1<std::int32_t> ColRegInInpAllTraitsHelp;  // those columns ascending, first N_COV_VARS
  std::int32_t N_REG_RANDOM = 0;                  // regressions nested within random effects

  std::int32_t N_ZERO_RCOV = 0;                 // residual covariances fixed at zero
  Array2<std::int32_t> NORCOV;                  // (NTRAIT(NTRAIT+1)/2, 2) trait pairs
  Array2<modelinfo::Logical> LogicalZeroEltR0;  // (NTRAIT, NTRAIT)

  Array1<double> SPRE;  // residual standard deviations, 0 until the prior reader
  Array1<double> H2;    // always 0
};

}  // namespace zav::prep
