// Model dimension arrays of ZAV1: code-tree roots and ordered-list heads of
// every class effect and random factor, level counts, equation offsets and
// the per-factor pedigree counters. All are created once by
// ALLOC_MODEL_DIMS, zero-filled, indexed from 1, and never resized.
#pragma once

#include <cstdint>
#include <vector>

#include "common/memory/array1.h"
#include "common/run/run_services.h"

namespace zav::prep {

struct ModelDims {
  Array2<std::int32_t> NBEGF;    // (NTRAIT, MAXNEF) equation offsets of class effects
  Array2<std::int32_t> NBEGREG;  // (NTRAIT, MAXNREG) equation offsets of regressions
  Array1<std::int32_t> NBEGRA;   // NRANDOM+1; element NRANDOM+1 = total equations
  Array2<std::int32_t> NBEGRAT;  // (MAXNCONT, NRANDOM+1)
  Array2<std::int32_t> NLEV;     // (NTRAIT, MAXNEF) levels of class effects
  Array1<std::int32_t> NRALEV;   // NRANDOM levels of random factors
  Array2<std::int32_t> IFT;      // (NTRAIT, MAXNFIXED) code-tree roots in IFL
  Array2<std::int32_t> IFTS;     // (NTRAIT, MAXNFIXED) ascending-code list heads
  Array1<std::int32_t> ITOPR, ITOPRS, ITOPA, ITOPAS, NPHG, NFPHG, NFINFO, NPHNUL, ITPPHG, ITPHGS,
      ITP_FPHG, ITP_FPHGS, IEQNEP, N_AIN, N_AWD, N_RIN, NBAFT;  // NRANDOM each
  Array1<std::int32_t> ITOPRES;   // 1000; element 1: missing-trait pattern tree root
  Array1<std::int32_t> ITPORESS;  // 1000; element 1: its ascending-code list head
};

// The extents, as the model interpretation leaves them. Negative extents
// give empty arrays. n_cont holds n_cont of every RMAT entry 1..NRANDOM+1.
struct ModelExtents {
  std::int32_t NTRAIT = 0;
  std::int32_t MAXNEF = 0;
  std::int32_t MAXNFIXED = 0;
  std::int32_t MAXNREG = 0;
  std::int32_t NRANDOM = 0;
  std::vector<std::int32_t> n_cont;
};

// Creates every array of `dims` at the extents, all elements 0. An
// allocation failure is reported by ALLOC_ERROR4 ("ZAVINT", array name).
void ALLOC_MODEL_DIMS(RunContext& run, const ModelExtents& extents, ModelDims& dims);

}  // namespace zav::prep
