/*
 * Has ZAVPFL write factor k's pedigree file from a view of ZAV1's state.
 */
#include "prep/pedigree_state.h"

#include "prep/pedigree/pedigree_file.h"

namespace zav::prep::pedigree {

void write_pedigree_file(Zav1State& st, std::int32_t k) {
  PedigreeRun p = pedigree_run(st);
  ZAVPFL(p, k);
}

}  // namespace zav::prep::pedigree
