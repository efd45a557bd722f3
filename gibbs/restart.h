// Restart of a chain from the files an earlier run left: r_parm (the
// earlier gparlast) and oldsol (the earlier lastsol, unformatted sequential
// records as lastsol is written: NEQ, then one record of equation number
// and solution per equation). Every read is checked; a missing partner
// file, an unreadable or short record, a record longer than the model reads
// (a file of another model), a wrong count or an equation number outside
// 1..NEQ ends the run with its message (exit 16).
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
// Set-up step 28: liabilities, mixture covariates and residual groups of
// the records, then the thresholds of categorical traits and the values of
// the other traits, and for analysis types above 5 the model in force and
// the diagonal blocks of the proposals; closes unit 13.
void read_restart_records(QornState& st);

// The values of the regressions 1..n_reg of trait t in record v, as the
// mixture record of the restart file holds them: the design value of the
// record's entry of each regression, 0 where the record has none.
void regression_values(const QornState& st, std::int32_t t, std::int32_t v, double* out);
// The same values back into the record's entries.
void set_regression_values(QornState& st, std::int32_t t, std::int32_t v, const double* in);
// Whether trait t's values are a record of their own in the restart file
// (categorical, binary and mixture-indicator traits).
bool restart_values_record(const QornState& st, std::int32_t t);
// Whether the chain changes other values of trait t (censored and cure-model
// traits, a trait missing in some record): their record follows the
// residual groups and the thresholds.
bool restart_drawn_values(const QornState& st, std::int32_t t);

}  // namespace zav::gibbs
