// The single-step structure PGMIX of a random factor: its counters, which
// live from the checking mode to the computing or reusing mode of the same
// factor, and its work arrays, which live from PGMIX_COMPUTE to the end of
// that mode.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"

namespace zav::prep::structures {

// One animal of the reduced pedigree (the typed animals and their
// ancestors), in the order of the factor's animal chain: parents first.
// Entry 0 stands for an unknown parent and keeps zeros.
struct ReducedAnimal {
  std::int32_t id = 0;        // animal ID
  std::int32_t pos_full = 0;  // recoded animal number (its row in A^(-1))
  std::int32_t pos_red = 0;   // position in the reduced pedigree
  std::int32_t pos_g = 0;     // G position, 0 for an ancestor
  std::int32_t sire_pos = 0;  // reduced positions of the parents, 0 when unknown
  std::int32_t dam_pos = 0;
  std::int32_t sire_id = 0;  // the parents' IDs as the identity table holds them
  std::int32_t dam_id = 0;
  double f = 0.0;  // inbreeding coefficient
};

struct PgmixWork {
  std::int32_t n_typed = 0;  // records of the typed-ID file (duplicates included)
  std::int32_t n_red = 0;    // animals of the reduced pedigree
  std::int32_t n_g = 0;      // G positions given (distinct typed animals)

  Array1<ReducedAnimal> PEDMAT1;  // 0..n_red
  Array2<double> A11;             // n_typed x n_typed: A11, then A11^(-1) in its lower triangle
  Array2<double> G_MAT;           // n_typed x n_typed: G, Gw, Gw^(-1), Gw^(-1) - A11^(-1)
  Array1<std::int32_t> G_MAT_CN;  // recoded animal number of each G position
  Array2<std::int32_t> RPED_ID;   // (n_typed, 2): ID and reduced position of each G position

  double ln_gw_a11 = 0.0;  // ln|Gw| - ln|A11|

  void release() {
    PEDMAT1 = {};
    A11 = {};
    G_MAT = {};
    G_MAT_CN = {};
    RPED_ID = {};
  }
};

// The factor's mark in element 1 of its IDL rows after the checking mode:
// plus for a typed animal, minus for an ancestor.
inline std::int32_t pgmix_mark(std::int32_t k) {
  return k + 2100000000;
}

}  // namespace zav::prep::structures
