// What the directive reader of ZAV1 leaves for the model interpretation
// (ZAVINT) and the GLMM specification check: filled by READ_DIRECTIVES,
// read and never changed by the model interpretation.
//
// Texts are held without trailing blanks, cut to the width of their field
// (a blank field is the empty string); compare them with the bare word
// ("PED", not "PED       ").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/memory/array1.h"

namespace zav::prep {

// One $VAR_STR line, in the order written.
struct VarStrSpec {
  std::int32_t vs_factor = 0;  // random-factor number; NRANDOM + 1 is the residual
  std::int32_t vs_method = 0;  // method number
  std::int32_t vs_format = 1;  // structure-file format: 1 ASCII, 2 BINARY
  std::int32_t vs_assoc =
      0;  // GROUP: group variable's integer input; ABS_QTL/DOM: associated factor
  bool vs_l_opt = false;
  bool vs_l_ram = false;                     // "RAM" option given
  bool vs_l_g_adjust = false;                // "G-ADJUST" option given
  bool vs_l_store = false;                   // type written as "PGMIX_S"
  bool vs_l_reuse = false;                   // type written as "PGMIX_R"
  double vs_ran_factor = 0.0;                // value given with the "RAM" option
  double vs_weight = 0.0;                    // weight of a "PGMIX" line
  std::string vs_type;                       // structure type as written (at most 10 characters)
  std::string vs_file1, vs_file2, vs_file3;  // at most 200 characters each, empty where absent
};

// One line of the GLMM section. The list is kept in ascending trait order.
struct GlmmSpec {
  std::int32_t trait = 0;       // trait number, read from the start of the line
  std::int32_t offset_inp = 0;  // value after "OFFSET=", 0 when absent
  float corr_fact = 0.5f;       // value after "CF=", 0.5 when absent
  std::string family;           // text after "VARF=" up to the next blank (256 characters)
  std::string link;             // text after "LINK=" up to the next blank (256 characters)
  std::string line;             // the $GLMM line as written, before upper-casing
};

struct DirectiveInfo {
  std::int32_t ITASK = 0;          // 1 ZAVAI, 2 QORN, 11 ZAV4, 12 ZAV5
  std::int32_t N_INT_INP = 0;      // integer input variables of a data record
  std::int32_t N_REAL_INP = 0;     // real input variables of a data record
  Array1<std::string> INT_NAMES;   // 0..N_INT_INP, 8 characters; entry 0 is "Mu"
  Array1<std::string> REAL_NAMES;  // 1..N_REAL_INP, 8 characters
  std::string MODEL_FILE;          // file holding the model section (opened on unit 15)
  std::string REDUCE_FILE;  // file holding $REDUCE ("ZAV1.reduce" when inline); blank when none
  std::vector<VarStrSpec> VAR_STR_TABLE;   // N_VAR_STR = size()
  std::vector<std::int32_t> SOL_PEV_LIST;  // N_SOL_PEV = size()
  std::vector<GlmmSpec> GLMM_SPEC_LIST;    // ascending trait number
};

}  // namespace zav::prep
