// Fixed phantom parent groups: a PED structure of method 6 whose groups are
// not random. Their equations are not estimable on their own: the external
// sparse solver (methods 20 to 22) gets one constraint row per trait of such
// an effect, the last rows of the system, every other method restricts the
// first group level of each trait, and the degrees of freedom of the fixed
// part count one per group trait.
#pragma once

#include <cstdint>

#include "modelinfo/rmat_record.h"

namespace zav::modelinfo {

// Random effect r carries fixed phantom parent groups.
bool fixed_phantom_groups(const RmatRecord& r);

// Whether any of random effects 1..NRANDOM carries them.
bool any_fixed_phantom_groups(const RmatArray& RMAT, std::int32_t NRANDOM);

// The number of constraint rows methods 20 to 22 add for them (0 under every
// other method): the traits of every such effect.
std::int32_t phantom_group_constraint_rows(const RmatArray& RMAT, std::int32_t NRANDOM,
                                           std::int32_t IMETHOD);

}  // namespace zav::modelinfo
