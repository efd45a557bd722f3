// ZAVMRD: reads the model-information file MODINF, written by ZAV1, into
// the ModelInfo of an analysis program, record by record in the layout of
// walk_modinf (modelinfo/modinf_schema.h), allocating every array just
// before the record that fills it. Called once per run, right after the
// program's open step and before its first page header (it sets the run
// stamp the header shows).
//
//   zav::fio::open(unit::kModinf, {.file = "MODINF", .status = zav::fio::Status::Old,
//                                .form = zav::fio::Form::Unformatted});
//   std::int32_t status = 0;
//   ZAVMRD(run, mi, status);
//   if (status != 0) { ...report...; zav::stop_run(16); }
//
// On return:
//   status 0  every record was read; run.run_stamp holds the file's stamp;
//             the unit is rewound and left open.
//   status 1  the file comes from another version or release of ZAV1 (nine
//             lines on the listing, nothing allocated), or it ended before
//             its last record ("  Unexpected end of file on model
//             information" / " dataset (unit=53)."; what was read stays).
// Any other read error (a corrupt or short record) prints the record's
// label line ("36 - ios = " and the status) and ends the program through
// RUN_LOG with exit 16: an analysis never runs on a partly read MODINF.
// A record that the end of the file cuts short counts as the end of the
// file. Allocation failures end the program with exit 16 (ALLOC_ERROR4);
// a second call in one run is refused that way at TraitIdWithWeight.
#pragma once

#include <cstdint>
#include <string>

#include "common/fio/work_units.h"
#include "common/run/run_services.h"
#include "modelinfo/model_info.h"

namespace zav::modelinfo {

void ZAVMRD(RunContext& run, ModelInfo& mi, std::int32_t& status);

// The counts of a read MODINF checked against each other (a count that sizes
// an array must not be smaller than the counts that index it): the first
// disagreement in words, or empty when they agree. ZAVMRD ends the run with
// "The model information file MODINF is not consistent" and this text, exit
// 16; the same happens, before anything is allocated, when a count sizes an
// array larger than what is left of the file.
std::string modinf_count_fault(const ModelInfo& mi);

}  // namespace zav::modelinfo
