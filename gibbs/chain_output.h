// The end of a chain (GIBOUT): model fit from py (log marginal likelihood,
// variance and mean of -log p(y|theta)) on the listing and in lpm, the DIC
// per trait, posterior means and standard deviations of the solutions and
// of every (co)variance matrix (listing, gparout, PAROUT), the solution
// files gibsol and solpostmean, and the restart files lastsol and gparlast;
// then the running sums are cleared for a next chain. Each file is written
// on its own: one that cannot be written is removed and named (listing and
// run log) and the others are still written; QornState::complete_results
// and failed_results list them.
#pragma once

#include <cstdint>

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

// status: 0, or 1 when a file could not be written.
void GIBOUT(QornState& st, std::int32_t& status);

// py holds the lines of the last chain after GIBOUT; a further chain of the
// run (analysis type 5) opens it anew here, so that its lines replace them.
void start_next_chain(QornState& st);

// The restart files of the chain as it stands: lastsol (analysis type 2 and
// above) and gparlast (type 3 and above; above 5 with the model in force);
// sets P_ROUND = round - 1.
void write_restart_files(QornState& st);

}  // namespace zav::gibbs
