// The passes over the records after solving: the solution check (A x
// against the right-hand side rebuilt from the records), the residuals of
// every record (the file RESIDUAL and its description) and the trait and
// progeny trait deviations of the TD effect. All of them build a record's
// entries and residual inverse as the set-up and the product do
// (record_entries.h).
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "iod/zav5_state.h"
#include "mme/td_ptd.h"

namespace zav::iod {

// Ax receives A x (elements 1..neq); RHS is overwritten with the rebuilt b.
// The solution is judged by its relative residual on the unit-diagonal
// scale, ||D^-1/2 (b - Ax)||/||D^-1/2 b|| with D the diagonal of A, which is
// free of the units of every trait (the numerator when b is 0): the warning
// "Indicates bad convergency" above kBadConvergence. Returns it.
inline constexpr double kBadConvergence = static_cast<double>(1e-5f);
double ZAV5SOLCHECK(Zav5State& st, Array1<double>& Ax, std::int32_t& status);

// icode 1 writes RESIDUAL, icode 2 prints its description; status 16 for
// another icode.
void ZAV5_RESIDUAL(Zav5State& st, std::int32_t icode, std::int32_t& status);

// The trait deviations of the TD effect into td.SUBJ (for TD_PTD_WRITE):
// the pedigree is that effect's own PEDFILE, a level whose records miss a
// trait counts that trait with weight 0 instead of stopping the run.
void ZAV5_TD_PTD(Zav5State& st, mme::TdPtd& td, std::int32_t& status);

}  // namespace zav::iod
