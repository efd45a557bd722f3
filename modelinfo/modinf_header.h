// The items of the model-information file MODINF besides the MODEL and RMAT
// records: the run settings and counts of its header records and the
// level-count, equation-offset and specified-solution tables of its
// closing records. ZAV1 fills one from its own state before it writes the
// file; an analysis program gets one back from ZAVMRD (as part of its
// ModelInfo). Names are those the file's records give them.
#pragma once

#include <array>
#include <cstdint>

#include "common/memory/array1.h"
#include "modelinfo/fixed_text.h"

namespace zav::modelinfo {

// The version pair of the file; a reader built for another pair refuses it.
inline constexpr std::string_view kModinfVersion = "6";
inline constexpr std::string_view kModinfRelease = "5.6";

struct ModinfHeader {
  std::array<std::int32_t, 6> RUN_STAMP{};  // day, month, year, hour, minute, second

  // Optional-input files of ZAV4, ZAV5, ZAVAI, ZAVMGP, QORN ("DUMMY": none).
  std::array<Text200, 5> OPTIONAL_INPUT_FILE{Text200("DUMMY"), Text200("DUMMY"), Text200("DUMMY"),
                                             Text200("DUMMY"), Text200("DUMMY")};
  std::int32_t DATA_FORMAT = 0;  // 1 ASCII, 2 BINARY

  bool L_RESIDUAL = false;
  std::int32_t RESIDUAL_FORMAT = 0;  // 1 ASCII, 2 BINARY, 0 none chosen
  bool L_SOLUTION = false;

  std::int32_t ITASK = 0;
  std::int32_t IMETHOD = 0;
  std::int32_t ISCALE = 0;
  std::int32_t IPRINT = 0;
  float MISSING_VALUE = 0.0f;
  std::array<std::int32_t, 4> DATA_COUNTS{};  // (0, 0, NOBS, records of the trait when NTRAIT = 1)
  std::int32_t NTHREADS = 1;
  bool L_RESERVED = false;

  std::int32_t MAXZHZ = 0;
  std::int32_t IFSPWSP = 0;
  std::int32_t GLM_MAXIT = 0;
  double GLM_CRIT = 0.0;
  std::int32_t GLMM_MAXIT = 0;
  double GLMM_CRIT = 0.0;

  std::int32_t NTRAIT = 0;
  std::int32_t NGaussTraits = 0;
  std::int32_t NRightCensTraits = 0;
  std::int32_t NCatTraits = 0;
  std::int32_t NBinTraits = 0;

  std::int32_t N_CONT_TRAITS = 0;
  std::int32_t N_DISC_TRAITS = 0;
  std::int32_t N_WEIGHTED_TRAITS = 0;
  Array1<std::int32_t> TraitIdWithWeight;  // NTRAIT

  std::int32_t MAX_N_ABSORB = 0;
  std::int32_t IPRECOND = 0;
  Array1<std::int32_t> NABGR;    // MAX_N_ABSORB, only when it is positive
  Array1<std::int32_t> MN_ABGR;  // MAX_N_ABSORB
  std::int32_t ABGR_TAIL = 200;  // the integer that follows them, always 200

  std::int32_t N_SEQ_SUBJECTS = 0;
  std::int32_t MAX_SEQ_RECORDS = 0;

  std::int32_t MAX_N_EF = 0;
  std::int32_t MAX_N_FIXED = 0;
  std::int32_t MAX_N_RANDOM = 0;
  std::int32_t MAX_N_REG = 0;

  std::int32_t NRANDOM = 0;
  std::int32_t NRANDOM_NOABS = 0;

  std::int32_t N_COVARIABLES = 0;
  std::int32_t IRESERVED1 = 0;
  std::int32_t NEQ_REG = 0;
  std::int32_t N_RANDOM_COVARIABLES = 0;

  std::int32_t MAX_N_DIF_REG = 0;
  std::int32_t N_REAL_USED = 0;

  std::int32_t n_fixed_levels = 0;  // fixed equations
  std::int32_t N_FIXED_EFFECTS = 0;

  Array2<std::int32_t> NLEV;    // (NTRAIT, MAX_N_EF)
  Array1<std::int32_t> NRALEV;  // NRANDOM
  std::int32_t NEQ_RANDOM = 0;

  std::int32_t N_RCOV_ZERO = 0;
  Array2<std::int32_t> NORCOV;  // (NTRAIT(NTRAIT+1)/2, 2)
  bool L_INTERVAL_CENS = false;

  // Equation offsets: the equations before each block.
  Array2<std::int32_t> NBEGREG;  // (NTRAIT, MAX_N_REG)
  Array2<std::int32_t> NBEGF;    // (NTRAIT, MAX_N_EF)
  Array1<std::int32_t> NBEGRA;   // NRANDOM+1
  Array2<std::int32_t> NBEGRAT;  // (largest n_cont of RMAT, NRANDOM+1)

  Array1<double> SPRE;  // NTRAIT
  Array1<double> H2;    // NTRAIT, zeros

  std::int32_t IRESERVED2 = 0;
  double RRESERVED = 0.0;

  std::int32_t NI_RC = 0;
  std::int32_t NR_RC = 0;

  bool L_TD_PTD = false;
  bool L_TD_PTD_PED = false;
  std::int32_t TD_PTD_EFFECT = 0;
  FixedText<4> TD_PTD_TYPE;  // "AM", "SM" or blanks
  std::int32_t TD_PTD_PAR1 = 0;
  std::int32_t TD_PTD_PAR2 = 0;

  std::int32_t NSPEC_SOL = 0;         // -1 after SOLUTION or a task-2 SOL_COV
  Array1<std::int32_t> SOL_CV_EQ_NO;  // SOL_CV%EQ_NO, NSPEC_SOL when positive
};

}  // namespace zav::modelinfo
