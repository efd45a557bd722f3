// The fixed units of ZAV1: the data files, the model and reduce texts, the
// listing files and the work files, connected once after the directive file
// has been read and used by number for the rest of the run.
//
//   unit  1, 3   data files (formatted, or unformatted: stream when the first
//                name ends in "BIN", else sequential); must exist
//   unit 15      model file (formatted, must exist); unit 16 the $REDUCE file
//   unit 10, 11  PEDDATA, INBREED (listings, written anew)
//   unit 53, 54  MODINF, CODE_TABLE (unformatted sequential, written anew)
//   unit 50, 51  RCDATA_I, RCDATA_R (unformatted stream, written anew)
//   unit  9, 59  $FINFO file, RC_F_INFO (only with a $FINFO name)
//   unit  2, 58  $OLDSOL file, oldsol (only with an $OLDSOL name)
#pragma once

#include <cstdint>

#include "common/fio/work_units.h"
#include "prep/zav1_state.h"

namespace zav::prep {

// Opens the units in the order above. A failure ends the run through RUN_LOG
// ("Error opening data file(s)" or "Error opening internal work files", with
// the open's status as code); on return status is 0.
void ZAV1_OPEN_FILES(Zav1State& st, std::int32_t& status);

// At the end of the run: PEDDATA is deleted when no animal was listed on it
// (n_late = 0), INBREED when no pedigree factor was processed (n_ids = 0).
// The work files an analysis program reads (MODINF, CODE_TABLE, RCDATA_I,
// RCDATA_R) left by an earlier run are removed at the start, so that a run
// that fails before it writes them never leaves them to pass as its own;
// a run that fails later removes the ones it wrote (fio::remove_if_run_fails).
void remove_earlier_work_files();

void ZAV1_CLOSE_FILES(std::int32_t n_ids, std::int32_t n_late, std::int32_t& status);

}  // namespace zav::prep
