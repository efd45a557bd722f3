// What the directive reader leaves for the rest of ZAV1 besides the
// DirectiveInfo that the model interpretation reads: the $ANALYSE values,
// the data files, the names of the copy and user files, the trait-model
// lists and the analysis options that go to MODINF.
//
// Texts are held without trailing blanks, cut to the width of their field
// (file names 200 characters); "blank" is the empty string.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/memory/array1.h"

namespace zav::prep {

// One $CURE line.
struct CureSpec {
  std::int32_t seq_trait_inp = 0;  // real input number of the sequence trait
  std::int32_t mix_trait_inp = 0;  // real input number of the mixture trait
  std::int32_t subject = 0;        // integer input number of the subject
  std::int32_t sequence = 0;       // integer input number of the sequence
};

// One $CENS line. The list is kept in ascending trait order.
struct CensEntry {
  std::int32_t trait = 0;
  std::int32_t cens_column = 0;     // integer input number of the censoring code
  std::int32_t int_max_column = 0;  // real input number of the interval maximum, 0 = none
};

// Optional-input files of the analysis programs, in the order of MODINF.
enum OptionProgram { kOptZAV4 = 0, kOptZAV5, kOptZAVAI, kOptZAVMGP, kOptQORN };

struct DirectiveValues {
  // $ANALYSE (ITASK itself is in DirectiveInfo)
  std::int32_t IMETHOD = 0;
  std::int32_t ISCALE = 0;
  std::int32_t IPRINT = 0;

  // $DATA (NI and NR are DirectiveInfo::N_INT_INP and N_REAL_INP)
  std::int32_t DATA_FORMAT = 0;  // 1 ASCII, 2 BINARY, 0 unknown
  float MISSING_CODE = 0.0f;
  std::int32_t N_DATA_FILES = 0;  // 1 or 2 once $DATA has been read
  std::array<std::string, 2> DATA_FILE;

  // File sections
  std::array<std::string, 5> OPTION_FILE{"DUMMY", "DUMMY", "DUMMY", "DUMMY", "DUMMY"};
  std::string PRIOR_FILE;  // "PARIN" for an inline $PRIOR
  std::string OLDSOL_FILE;
  std::string FINFO_FILE;
  std::string CVREST_FILE;  // "CVREST.DIR" once a $VAR_REST was read

  // Trait-model sections
  Array1<std::uint8_t> MIXTURE_FLAG;  // 1..NR
  std::int32_t MIXTURE_VALUE = 0;
  std::vector<CureSpec> CURE_SPEC;  // N_CURE_SPEC = size(), at most 31
  std::vector<CensEntry> CENS_LIST;

  // Analysis options
  bool L_RESIDUAL = false;
  std::int32_t RESIDUAL_FORMAT = 0;  // 1 ASCII, 2 BINARY, 0 not given
  bool L_SOLUTION = false;
  bool TD_PTD_REQUESTED = false;
  bool TD_PTD_PEDIGREE = false;  // set by the main flow
  std::int32_t TD_PTD_FACTOR = 0;
  std::string TD_PTD_MODEL = "    ";  // 4 characters: "AM  " or "SM  "
  std::array<std::int32_t, 2> TD_PTD_OPTION{0, 0};
  std::int32_t GLM_MAXIT = 0;
  double GLM_CRIT = 0.0;
  std::int32_t GLMM_MAXIT = 0;
  double GLMM_CRIT = 0.0;
  std::int32_t NSPEC_SOL = 0;    // -1 after $SOLUTION, and after $SOL_COV of task 2
  Array1<std::int32_t> SPEC_EQ;  // 1..NSPEC_SOL
  std::int32_t PRECOND_CODE = 0;
};

inline constexpr std::size_t kMaxCureSpec = 31;

}  // namespace zav::prep
