// What the set-up of the mixed-model equations reads besides the MODEL and
// RMAT records and the store, what it reports back, and the record buffers
// it shares with the other passes over the recoded records (residuals,
// trait deviations, absorbed-QTL right-hand sides).
//
// SetupTables is filled by the model-information reader and the equation
// count of the analysis program (scalars of MODINF, first-equation tables,
// level counts); the set-up only reads it.
#pragma once

#include <cstdint>
#include <vector>

#include "common/memory/array1.h"

namespace zav::mme {

struct SetupTables {
  std::int32_t NTRAIT = 0;
  std::int32_t NRANDOM = 0;
  std::int32_t NRAND_EQ = 0;  // random effects 1..NRAND_EQ have equations
  std::int32_t NI = 0;        // 4-byte integers per record of RCDATA_I
  std::int32_t NR = 0;        // 4-byte reals per record of RCDATA_R
  std::int32_t NABS_GROUPS = 0;
  std::int32_t NCOVAR = 0;
  std::int32_t IPRINT = 0;
  std::int32_t IMETHOD = 0;
  std::int64_t NOBS = -1;  // observations of the data; -1: not known, not checked

  // Equation counts of the set-up listing.
  std::int32_t n_random_eq = 0;      // random equations
  std::int32_t n_abs_random_eq = 0;  // absorbed random equations (ABS_QTL)
  std::int32_t n_animal_eq = 0;
  std::int32_t n_other_random_eq = 0;

  // Each table holds the equation before the first one of its block.
  Array2<std::int32_t> NBEGF;    // (NTRAIT, largest n_fixed)
  Array2<std::int32_t> NLEV;     // (NTRAIT, largest n_fixed): levels
  Array2<std::int32_t> NBEGREG;  // (NTRAIT, largest n_reg)
  Array1<std::int32_t> NBEGRA;   // (NRANDOM)
  Array1<std::int32_t> NRALEV;   // (NRANDOM): levels

  std::vector<std::int32_t> SOL_CV_EQ_NO;  // equations of the specified solutions (NSPEC_SOL)
};

// Counters of the last set-up.
struct SetupCounters {
  std::int64_t NREC_READ = 0;  // records read; after a structure file its element count
  std::int64_t NREC_USED = 0;  // records with a trait present
  double LOGDET_R = 0.0;       // sum over used records of ln det of the residual inverse
  double YRY = 0.0;            // sum of y'R^-1 y
  std::int64_t NZE_MME = 0;    // row-list elements after the set-up
  std::int64_t NEL_AINV = 0;   // elements read from the last structure file
};

// Buffers of one record and its design row. The program allocates them
// once (alloc_record_buffers); the set-up and the record passes reuse them.
struct RecordBuffers {
  std::int32_t MAXDES = 0;         // design entries one record may yield
  Array1<std::int32_t> iinp;       // NI
  Array1<float> rinp;              // NR
  Array2<std::int32_t> XD;         // (MAXDES, 2): equation, trait
  Array1<double> ZD;               // MAXDES: coefficient
  Array2<double> riff;             // (NTRAIT, NTRAIT): weighted residual inverse
  Array1<double> weight_vec;       // NTRAIT
  Array1<double> weight_vec_sqrt;  // NTRAIT
};

// Work arrays of the set-up routines, allocated by the first call that
// needs them and kept for the run.
struct SetupWork {
  Array1<std::int32_t> IW1, IW2;         // MAXDES: sorted equations and their permutation
  Array2<double> ZDRII;                  // (MAXDES, NTRAIT)
  Array1<double> ZMATLOW;                // MAXDES(MAXDES+1)/2, row-list form
  std::vector<std::int32_t> sort_trait;  // scratch of the design-row sort
  std::vector<double> sort_coeff;
};

}  // namespace zav::mme
