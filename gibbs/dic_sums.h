// The sums of the deviance information criterion over the stored rounds of
// a chain.
#pragma once

#include <cstdint>

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

// At a stored round: the DIC sums of the residuals of the round.
void accumulate_dic(QornState& st, std::int32_t round);

}  // namespace zav::gibbs
