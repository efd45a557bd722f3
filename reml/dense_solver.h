// AISOLVD: the dense factorisation, solve and inverse of the REML rounds
// (imet 31-34 Cholesky, 41-44 symmetric indefinite with Bunch-Kaufman
// pivoting), on the full matrix zhz_f of the MME store, of which only the
// lower triangle is read.
//   I_CODE 0  (round 1 of a driver call, before the first solve) finds the
//             linear dependencies of the fixed block and restricts them for
//             the rest of the call (l_ldep);
//   I_CODE 1  factorises in place, solves for sol, and sets detcl (ln det C
//             without the restricted equations) and dia1 = -rhs'sol;
//   I_CODE 2  replaces the factor by the whole symmetric inverse.
// Any other code and every LAPACK failure end the run with exit 16 after
// their messages.
//
// ZAVAIE: the diagonal of the inverse as prediction error variances (PEV),
// a negative element reported and left 0; status 0. Sparse methods read it
// from the compressed rows.
#pragma once

#include <cstdint>

#include "reml/zavai_state.h"

namespace zav::reml {

void AISOLVD(ZavaiState& st, std::int32_t round, std::int32_t I_CODE);
void ZAVAIE(ZavaiState& st, std::int32_t& status);

}  // namespace zav::reml
