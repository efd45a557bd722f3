// Solpevwrite: for every random factor k whose l_sol_pev flag is set, the
// text file SOL_PEVk (unit 55) with one list-directed record per level, in
// the order of the factor's code-table records: the level's code, its n
// solutions and the n(n+1)/2 elements of the block of the inverse
// coefficient matrix over its equations, lower triangle column by column
// (C(1,1), C(2,1), .., C(n,1), C(2,2), ..), n = n_rc of the factor. With the
// scaling option 1 solution j is multiplied by SPRE of its trait and C(r, c)
// by the product of the two factors. Each file is described on the listing.
//
// The block elements come from cx.inverse, which the caller points at the
// inverse the solve left: the dense store for the dense methods
// (DenseInverse), the compressed rows after a sparse inverse otherwise.
// Without an inverse (cx.inverse null) no file can be written: the routine
// then reads nothing and returns status 0.
//
// Expects unit 54 open on CODE_TABLE and unit 55 free. A file that cannot
// be opened ends the run through RUN_LOG (exit 16).
#pragma once

#include <cstdint>

#include "common/fio/work_units.h"
#include "mme/post_context.h"

namespace zav::mme {

void Solpevwrite(PostContext& cx, std::int32_t& status);

}  // namespace zav::mme
