// Restart of a chain from the files an earlier run left: r_parm (the
// earlier gparlast) and oldsol (the earlier lastsol, unformatted sequential
// records as lastsol is written: NEQ, then one record of equation number
// and solution per equation). Every read is checked; a missing partner
// file, an unreadable or short record, a wrong count or an equation number
// outside 1..NEQ ends the run with its message (exit 16).
#pragma once

#include "gibbs/qorn_state.h"

namespace zav::gibbs {

// Set-up step 5: sets chain.restart from the existence of both files.
void decide_restart(QornState& st);
// Set-up step 21 (analysis type above 2): matrices, determinants, seeds and
// generator states; unit 13 stays open.
void read_restart_parameters(QornState& st);
// Set-up step 24: the old solutions into sol.
void read_old_solutions(QornState& st);
// Set-up step 28: liabilities and residual groups of the records; closes unit 13.
void read_restart_records(QornState& st);

}  // namespace zav::gibbs
