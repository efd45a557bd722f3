// What the two passes over the data keep for the rest of ZAV1: the record
// buffers and the data files, the statistics of the first pass, and the
// layout and counts of the recoded records that the recoding pass writes.
// One object lives in ZAV1's state for the whole run.
#pragma once

#include <cstdint>
#include <vector>

#include "common/fio/work_units.h"
#include "common/memory/array1.h"
#include "prep/core/tree_index.h"
#include "prep/data/data_files.h"

namespace zav::prep::data {

struct DataPassState {
  // From $DATA.
  std::int32_t NI = 0;        // integer variables per record
  std::int32_t NR = 0;        // real variables per record
  float MISSING_CODE = 0.0f;  // a real at or below it is missing

  DataFiles files;
  RecordBuffers rec;

  // First pass.
  Array1<std::int32_t> NI_OOR;         // 0..NI: values out of range per integer column
  Array1<std::int32_t> NR_OOR;         // 1..NR: per real column
  Array1<std::int32_t> N_BIN_ERR;      // per trait: binary observations outside 0..1
  Array1<std::int32_t> first_bin_err;  // per trait: the first such record (among those read)
  Array1<float> first_bin_value;       // per trait: its value
  Array1<std::uint8_t> LI_USED;        // 0..NI: the model uses the integer column
  Array1<std::uint8_t> LR_USED;        // 1..NR: the model uses the real column
  Array1<std::uint8_t> L_FINP_MIS;     // 1..NR: the value of the current record is present
  Array1<std::int32_t> NS;             // packed (trait, trait): records with both traits
  Array1<std::int32_t> KF;             // per trait: 0 used in the current record, 1 not
  Array1<std::int32_t> NDEL;           // per trait: records deleted with the observation present
  // Why the records counted in NDEL were dropped: per trait each cause met,
  // a record counted under the first cause found in it.
  struct DropCause {
    enum class Kind { group_code, absorbed_code, class_code, censoring_code, covariable, weight };
    Kind kind = Kind::class_code;
    std::int32_t column = 0;  // the integer variable, or the real one (covariable, weight)
    std::int32_t count = 0;
    std::int32_t first = 0;  // the first record it dropped (among those read)
  };
  Array1<std::vector<DropCause>> drop_causes;
  Array1<double> Y_SUM, Y_SSQ, Y_MIN, Y_MAX;  // per trait: observations
  Array1<double> W_SUM, W_SSQ, W_MIN, W_MAX;  // per trait: weights
  Array2<double> X_SUM, X_SSQ, X_MIN, X_MAX;  // (trait, distinct covariable)
  Array2<std::int32_t> CENS_COUNT;            // (-1..2, trait), only with a right-censored trait
  std::int32_t NREC_READ = 0;                 // records read, deleted and empty ones included
  // Text records that do not fill exactly their own line, by kind: how many,
  // and the first (its number among the records read) with its fit.
  struct FitCount {
    std::int32_t count = 0;
    std::int32_t first = 0;
    RecordFit fit;
  };
  FitCount short_records, long_records;
  RecordFit end_fit;         // incomplete when the file ended inside a record
  std::int32_t ITOPGRP = 0;  // root of the residual-group code tree in IFL
  bool L_INT_CENS = false;   // some record has censoring code 2

  // Indexes of the code trees the passes insert into and look up in.
  Array2<TreeIndex> fixed_index;   // (trait, fixed effect): IFT
  Array1<TreeIndex> factor_index;  // random factor: ITOPR
  TreeIndex group_index;           // ITOPGRP
  TreeIndex pattern_index;         // ITOPRES(1)

  // Recoding pass.
  std::int32_t NI_RC = 0;  // integers per recoded record
  std::int32_t NR_RC = 0;  // reals per recoded record
  std::int32_t NWGT = 0;   // traits that carry a weight
  std::int32_t N_SEQ_SUBJ = 0;
  std::int32_t MAX_SEQ_REC = 0;
  std::int32_t NREC_RC = 0;      // records written
  Array1<std::int32_t> ID_ABSO;  // 1..NABS: integer columns of the absorbed effects
  Array1<std::int32_t> SABSGR;   // last absorbed codes seen
  Array1<std::int32_t> NABGR;    // per absorbed effect: number of groups
  Array1<std::int32_t> N_ABGR;   // size of the current group
  Array1<std::int32_t> MN_ABGR;  // largest group
  Array1<std::int32_t> IOUT;     // 1..NI_RC
  Array1<float> ROUT;            // 1..NR_RC
};

// Units of the recoded record files (unformatted stream).

}  // namespace zav::prep::data
