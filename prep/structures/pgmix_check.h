// Driver of the single-step structure PGMIX of random factor k, whose
// inverse relationship matrix is H^(-1) = A^(-1) + [Gw^(-1) - A11^(-1)].
//   mode 1  checking: reads the typed-ID file (file_name2), marks the typed
//           animals and their ancestors in IDL, counts n_typed and n_red
//   mode 2  computing: reduced pedigree, A11, the genomic file (file_name3),
//           Gw^(-1) - A11^(-1), the file HINVk and, for PGMIX_S, the stored
//           difference file Gw_A11_Inv_Stored k
//   mode 3  reusing (PGMIX_R): reduced pedigree, the stored difference file
//           (file_name3) in place of the computation, the file HINVk
// Mode 1 runs after the pedigree has been completed and chained; mode 2 or
// 3 after A^(-1) has been accumulated in the sparse store (which is left
// unchanged) and RMAT(k)%ldet holds ln|A|. Every failure is reported
// through the run log and ends the run (exit 16); status is set to 0.
#pragma once

#include <cstdint>

#include "prep/structures/pgmix_compute.h"

namespace zav::prep::structures {

enum class PgmixMode : std::int32_t {
  checking = 1,   // mode 1
  computing = 2,  // mode 2
  reusing = 3,    // mode 3
};
void PGMIX_CHECK(PgmixRun& p, PgmixMode mode, std::int32_t k);

// The legacy entry by mode number; another number ends the run (exit 16).
void PGMIX_CHECK(PgmixRun& p, std::int32_t mode, std::int32_t k, std::int32_t& status);

// Row of `code` in the identity tree of `root` (IDL), 0 when absent.
std::int32_t idl_find(data::WorkArrays& w, std::int32_t code, std::int32_t root);

}  // namespace zav::prep::structures
