// The inverse variance structures of the random factors: AINVDE builds
// A_DIAG, the diagonal of each related factor's inverse structure (for a
// PED factor of method 2, 4 or 6 from the recoded pedigree by Henderson's
// rules without inbreeding, for DOM, COR, GREL and PGMIX from the diagonal
// of the factor's file), and READ_INV_VARSTR loads every stored element of
// the files as equation bases and values. Level and parent numbers are
// checked against the factor's level count, and a file shorter than the
// count of the model information is an error (exit 16).
#pragma once

#include <cstdint>
#include <vector>

#include "iod/zav5_state.h"

namespace zav::iod {

// The 13 coefficients of method 2, 4 or 6 (c[1..13]); 1, 3 and 5 stop.
void CHECK_REL_METHOD(std::int32_t method, double (&c)[14]);

void AINVDE(Zav5State& st, std::int32_t& status);
void READ_INV_VARSTR(Zav5State& st);

// The rows of a structure of L levels from its elements (0-based levels
// ra, rb and values rv, each symmetric pair once); values by a table when
// there are at most max_values distinct ones, packed with the levels into
// words unless `pack` is false (InvVarStr).
InvVarStr structure_rows(std::int64_t L, const std::vector<std::int32_t>& ra,
                         const std::vector<std::int32_t>& rb, const std::vector<double>& rv,
                         std::size_t max_values = 65536, bool pack = true);

// PEDFILEk of factor k: the pair (first parent, second parent) of every
// level, each checked to lie within the factor's levels (0 a missing
// parent), by magnitude when `groups` allows negative codes (parent groups).
std::vector<std::int32_t> read_pedigree(Zav5State& st, std::int32_t k, bool groups);

// The factor's type names a related structure (PED, PGMIX.., DOM, COR, GREL).
bool related_type(const modelinfo::RmatRecord& r);

}  // namespace zav::iod
