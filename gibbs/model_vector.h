// The model in force of a model-selection chain (model_selection.h): entry
// k of the model vector mv, the number of covariance components of random
// effect k, set onto the random regressions of effect k in the model (its
// first mv(k) - 1 regressions reg_type 2, in the model; the others 3, left
// out). Shared by the chain, its moves and the restart of a chain.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "gibbs/qorn_state.h"

namespace zav::gibbs {

void SETMODEL(QornState& st, const Array1<std::int32_t>& mv, std::int32_t k);

}  // namespace zav::gibbs
