// The work files of ZAV1 that the analysis programs read, and their opening.
#pragma once

#include "common/fio/units.h"
#include "common/fio/work_units.h"

namespace zav::mme {

struct WorkFile {
  int unit;
  const char* name;
  fio::Form form;
  fio::Access access;
};

// RCDATA_I, RCDATA_R, MODINF and CODE_TABLE, in this order.
inline constexpr WorkFile kAnalysisInputs[] = {
    {unit::kRcdataI, unit::file::kRcdataI, fio::Form::Unformatted, fio::Access::Stream},
    {unit::kRcdataR, unit::file::kRcdataR, fio::Form::Unformatted, fio::Access::Stream},
    {unit::kModinf, unit::file::kModinf, fio::Form::Unformatted, fio::Access::Sequential},
    {unit::kCodeTable, unit::file::kCodeTable, fio::Form::Unformatted, fio::Access::Sequential},
};

// True when every one of kAnalysisInputs exists; each missing one is listed
// ("File "NAME" not found").
bool analysis_inputs_present();

// Opens `unit` on `spec`; a failure is listed ("Cannot open file "NAME":
// message") and gives false.
bool open_work_file(int unit, const fio::OpenSpec& spec);
// Opens an existing input work file on its unit.
bool open_work_file(const WorkFile& f);

}  // namespace zav::mme
