// REML_DRIVER: the rounds of the REML iteration of a linear model. Each
// round sets up the MME of the current parameters, factorises, solves and
// inverts them, forms the criterion -2 log L + constant, the derivatives
// and the information the method needs, updates THETA, and writes the
// LEVAL record, the summary row, PAROUT and Latest_parm; it returns after
// the first stopping test that holds (convergence, the round limit, or a
// file STOP in the working directory).
#pragma once

#include <cstdint>

#include "reml/zavai_state.h"

namespace zav::reml {

void REML_DRIVER(ZavaiState& st, std::int32_t max_round, std::int32_t& iround);

// SET_EQ_RESTRICTIONS on the dense store.
void restrict_equations(ZavaiState& st, std::int32_t code);

}  // namespace zav::reml
