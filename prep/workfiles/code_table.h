// The code table CODE_TABLE: the way back from level numbers and recoded
// animal numbers to the codes of the user's data, for the solution output
// of the analysis programs. An unformatted sequential file (unit 54) of two
// kinds of record, with no header, count or separator:
//   level record     elements 1..6 of an IFL row: next row in ascending
//                    code order (0 after the last), code, records, level,
//                    the two child links
//   identity record  the IDL row number, then elements 2..13 of the row
// in this order: per trait, per fixed class effect its levels from IFTS in
// ascending code order; per random effect k = 1..NRANDOM_NOABS by its type
// ("I", "SNP", "COR", "GREL": its levels from ITOPRS; "DOM": the identity
// chain of its associated effect; "PED", "PGMIX": its own identity chain,
// from element 8 of the head row ITOPAS, the head itself not written; any
// other type nothing).
#pragma once

#include "common/fio/work_units.h"
#include "common/run/run_services.h"
#include "prep/core/model_dims.h"
#include "prep/core/work_arrays.h"
#include "prep/model/model_state.h"

namespace zav::prep {

// Writes the records on unit 54 (open, unformatted sequential, at its
// start) and closes it. A failed write or close removes the file and ends
// the run (RUN_LOG, exit 16).
void WRITE_CODE_TABLE(RunContext& run, const ModelState& ms, const ModelDims& dims,
                      const data::WorkArrays& w);

}  // namespace zav::prep
