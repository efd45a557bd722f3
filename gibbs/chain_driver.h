// The chain driver: burn-in and sampling rounds with the STOP file, the
// progress lines and the DIC sums, then GIBOUT, the status file and the
// closing lines. Analysis type 5 runs one whole chain per model of the
// model space, in odometer order (the last random effect changes fastest);
// types above 5 run the burn-in in the start model and hand the sampling
// rounds to the reversible-jump chain (model_selection.h). Returns to the
// caller, which ends the run with status 0.
#pragma once

#include <cstdint>

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

void CHAIN_DRIVER(QornState& st);

// The model after mv in odometer order, applied with SETMODEL; false when
// mv was the last model (mv is then left as it was).
bool next_model(QornState& st, Array1<std::int32_t>& mv);

}  // namespace zav::gibbs
