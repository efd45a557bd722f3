/*
 * Opens the units of a run in two requests and closes the scratch units at its end. A first
 * request checks the required inputs, then opens them and two scratch units; request 2, made once
 * the run has read its dimensions, looks only for an earlier solution file. Failures come back in
 * status, and the caller decides to stop.
 */
#include <string>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "iod/listing.h"
#include "iod/zav5_run.h"
#include "mme/solution_file.h"
#include "mme/work_files.h"

namespace zav::iod {

void ZAV5_OPEN_FILES(std::int32_t request, std::int32_t& rcf_present, std::int32_t& status) {
  status = 0;
  if (request == 2) {
    // The earlier solutions are optional: whether the file is absent or does not open, status
    // stays 0. This request leaves rcf_present as the caller set it.
    if (fio::file_exists(unit::file::kOldsol))
      (void)mme::open_work_file(unit::kOldsol, {.file = unit::file::kOldsol,
                                                .status = fio::Status::Old,
                                                .form = fio::Form::Unformatted,
                                                .action = fio::Action::Read});
    return;
  }
  // ZAV5 tests these three, in this order, before it opens anything.
  for (const char* f : {unit::file::kModinf, unit::file::kRcdataI, unit::file::kRcdataR}) {
    // The loop goes on after a missing file, so one run names each one that is absent before the
    // return below.
    if (fio::file_exists(f)) continue;
    free_line("File \"" + std::string(f) + "\" not found");
    status = 1;
  }
  if (status != 0) return;
  rcf_present = 0;
  // The flag becomes 1 only when the file exists and has been opened; its absence is no error.
  if (fio::file_exists(unit::file::kRcFinfo) &&
      mme::open_work_file(unit::kRcFinfo, {.file = unit::file::kRcFinfo,
                                           .status = fio::Status::Old,
                                           .form = fio::Form::Unformatted,
                                           .action = fio::Action::Read}))
    rcf_present = 1;
  const fio::IoStatus sol = mme::open_solution_file(unit::file::kSol);
  if (!sol.ok()) {
    free_line("Cannot open file \"SOL\": " + sol.message);
    status = 1;
    return;
  }
  // RCDATA_I, RCDATA_R, MODINF and CODE_TABLE.
  for (const mme::WorkFile& f : mme::kAnalysisInputs)
    if (!mme::open_work_file(f)) {
      status = 1;
      return;
    }
  for (const int u : {unit::kRecordBlockI, unit::kRecordBlockR})
    if (!fio::open_scratch(u, fio::Form::Unformatted).ok()) {
      free_line("Cannot open a scratch file on unit ", u);
      status = 1;
      return;
    }
}

void ZAV5_CLOSE_FILES(std::int32_t& status) {
  status = 0;
  (void)fio::close(unit::kRecordBlockI, true);
  (void)fio::close(unit::kRecordBlockR, true);
}

}  // namespace zav::iod
