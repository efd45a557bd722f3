// SETGROUPS: divides the equations into groups of levels with one block
// size each (the plain regressions together, each nested regression, each
// fixed class effect with its intercept flag, each random effect, in this
// order), allocates the diagonal blocks DI and CDI and prints the model
// summary. The first equation of every group must be the one MODINF gives
// its effect; a model whose equation numbering does not follow the groups
// ends the run with a message (exit 16), since the round would otherwise
// visit the wrong equations.
#pragma once

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

void SETGROUPS(QornState& st);

}  // namespace zav::gibbs
