// Directive values the model listings of ZAV1 read or complete besides the
// model itself: the $MIXTURE flags, the $CURE lines, the GLMM iteration
// settings of $GLMM_PRED and the scaling and test-print switches of
// $ANALYSE. The directive reader fills them; MODEL_SUMMARY may set the GLMM
// defaults and REDUCED_RANK_SUMMARY may switch scaling off.
#pragma once

#include <cstdint>
#include <vector>

#include "common/array1.h"
#include "modelinfo/logical.h"

namespace zav::prep {

// One $CURE line.
struct CureSpec {
  std::int32_t seq_trait_inp = 0;  // input number of the sequence trait
  std::int32_t mix_trait_inp = 0;  // input number of the mixture trait
  std::int32_t subject = 0;
  std::int32_t seq = 0;
};

struct ListingInputs {
  Array1<modelinfo::Logical> MIXTURE_FLAG;  // 1..N_REAL_INP: named in a $MIXTURE section
  std::vector<CureSpec> CURE_SPEC;
  std::int32_t GLMM_MAXIT = 0;              // 0 when not given
  double GLMM_CRIT = 0.0;
  std::int32_t ISCALE = 0;
  std::int32_t IPRINT = 0;
};

}  // namespace zav::prep
