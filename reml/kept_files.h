// The files a ZAVAI run writes round by round (LEVAL, PAROUT, Latest_parm)
// and what a failed run keeps of its files.
#pragma once

#include <cstdint>

#include "reml/zavai_state.h"

namespace zav::reml {

// The files of a completed round of a linear model, each write checked
// when it is made: the listing so far, the LEVAL record, PAROUT (scaled as
// the model asks) and Latest_parm. A failed write ends the run there with
// exit 16, and the failure note keeps the files of the round before. The
// round counts as completed once its LEVAL record and PAROUT are written.
void WRITE_ROUND_FILES(ZavaiState& st, std::int32_t iround);

// The files of the best round kept at the end of the iteration: LEVAL cut
// back to `leval_bytes` (the records before the round's), then the files
// of the round as above, from the parameters it started from.
void WRITE_KEPT_ROUND_FILES(ZavaiState& st, std::int32_t round, std::int64_t leval_bytes);

// The failure note of a run (common/process/stop.h; the context is the state): a
// failed run keeps the files of its last completed round, whose estimates
// passed the test of the update, and a LEVAL cut back to that round's
// records; the ordering in SPFACWK once it is written; PAROUT_STD, SOL and
// (for a generalised model, whose rounds write no files) PAROUT once the
// end of the run has written them whole. It says which round the files
// hold on the listing and in the run log. A file whose writing the failure
// cut has been removed by then.
void FAILED_RUN_NOTE(void* context);

}  // namespace zav::reml
