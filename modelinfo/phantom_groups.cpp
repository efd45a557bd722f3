/*
 * Applies one shared test to RMAT entries 1 to NRANDOM, so the residual entry after them is not
 * examined.
 */
#include "modelinfo/phantom_groups.h"

namespace zav::modelinfo {

bool fixed_phantom_groups(const RmatRecord& r) {
  return r.type == "PED" && r.method == 6 && !r.l_random_phg;
}

bool any_fixed_phantom_groups(const RmatArray& RMAT, std::int32_t NRANDOM) {
  for (std::int32_t k = 1; k <= NRANDOM; ++k)
    if (fixed_phantom_groups(RMAT(k))) return true;
  return false;
}

std::int32_t phantom_group_constraint_rows(const RmatArray& RMAT, std::int32_t NRANDOM,
                                           std::int32_t IMETHOD) {
  if (IMETHOD < 20 || IMETHOD > 22) return 0;
  std::int32_t rows = 0;
  // Two effects that pass the test, with n_rc 2 and 3, give 5 rows.
  for (std::int32_t k = 1; k <= NRANDOM; ++k)
    if (fixed_phantom_groups(RMAT(k))) rows += RMAT(k).n_rc;
  return rows;
}

}  // namespace zav::modelinfo
