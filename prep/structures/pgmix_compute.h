// The numerical work of the single-step structure PGMIX:
//   TRACE_ANCESTORS     marks the ancestors of a typed animal in IDL
//   PGMIX_COMPUTE       numbers the reduced pedigree (typed animals and
//                       their ancestors, in chain order) and fills PEDMAT1
//                       and G_MAT_CN; checks the sort variable
//   SETUP_A11           A11, the pedigree relationships of the typed
//                       animals, by products of A with unit vectors
//   PED_A_TIMES_VECTOR  out = A x for the reduced pedigree, A = T D T'
//   PGMIX_G_STEPS       statistics and optional adjustment of G, the blend
//                       Gw = (1-w)G + wA11, the inverses of A11 and Gw with
//                       their log-determinants (added to RMAT(k)%ldet) and
//                       Gw^(-1) - A11^(-1) in the lower triangle of G_MAT
// Timing lines go to clock 2; fatal reports end the run (exit 16).
#pragma once

#include <cstdint>
#include <vector>

#include "common/run/step_timing.h"
#include "prep/structures/pgmix_work.h"
#include "prep/structures/structure_run.h"

namespace zav::prep::structures {

struct PgmixRun {
  StructureRun& s;
  StepTimer& timer;
  PgmixWork& g;
};

// Marks row and its ancestors with -mark (rows holding another nonzero
// value keep it) up to `limit` generations; false when the limit cut the
// tracing short.
bool TRACE_ANCESTORS(data::RowTable& IDL, std::int32_t mark, std::int32_t row, std::int32_t depth,
                     std::int32_t limit);

void PGMIX_COMPUTE(PgmixRun& p, std::int32_t k, std::int32_t& status);
void SETUP_A11(PgmixWork& g);
// x and out have n = n_red elements, 1-based (element 0 unused).
void PED_A_TIMES_VECTOR(const Array1<ReducedAnimal>& ped, std::vector<double>& out,
                        const std::vector<double>& x, std::int32_t n);
void PGMIX_G_STEPS(PgmixRun& p, std::int32_t k);

// Reports a step time on clock 2.
void pgmix_time(PgmixRun& p, const char* label);

}  // namespace zav::prep::structures
