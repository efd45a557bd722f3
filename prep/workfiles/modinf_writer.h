// The writing direction of the model-information file: the records R00 to
// R76 in the layout of walk_modinf (modelinfo/modinf_schema.h), from a
// header filled by ZAV1 and ZAV1's own MODEL and RMAT records.
#pragma once

#include "common/fio/work_units.h"
#include "common/run/run_services.h"
#include "modelinfo/model_record.h"
#include "modelinfo/modinf_header.h"
#include "modelinfo/rmat_record.h"

namespace zav::prep {

// Writes the records on unit 53 (open as an unformatted sequential file at
// its start) and closes it. A failed write or close (a full disk) removes
// the file and ends the run through RUN_LOG ("Error writing the model
// information file MODINF", exit 16), so no incomplete MODINF is left as
// if it were good. An array whose size differs from its counts ends the run
// before anything wrong is written.
void WRITE_MODINF_RECORDS(RunContext& run, modelinfo::ModinfHeader& header,
                          modelinfo::ModelArray& MODEL, modelinfo::RmatArray& RMAT);

}  // namespace zav::prep
