// The model state of an analysis program (ZAV4, ZAV5, ZAVAI, QORN), as
// ZAVMRD reads it from MODINF: the header items and tables (ModinfHeader,
// under the names of the file), the model record of every trait and the
// variance-structure record of every random effect and of the residual.
// One object per program run, filled once and kept to the end.
#pragma once

#include "modelinfo/model_record.h"
#include "modelinfo/modinf_header.h"
#include "modelinfo/rmat_record.h"

namespace zav::modelinfo {

struct ModelInfo : ModinfHeader {
  ModelArray MODEL;  // 1..NTRAIT
  RmatArray RMAT;    // 1..NRANDOM+1, the last the residual

  // Set once ZAVMRD has allocated the tables; a second read in the same run
  // is refused as a second allocation of them.
  bool tables_allocated = false;
};

}  // namespace zav::modelinfo
