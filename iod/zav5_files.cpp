#include <string>

#include "common/fio/namelist.h"
#include "common/fio/units.h"
#include "common/stop.h"
#include "iod/listing.h"
#include "iod/zav5_run.h"
#include "mme/solution_file.h"

namespace zav::iod {

namespace {

bool open_ok(int unit, const fio::OpenSpec& how) {
  const fio::IoStatus s = fio::open(unit, how);
  if (s.ok()) return true;
  free_line("Cannot open file \"" + how.file + "\": " + s.message);
  return false;
}

}  // namespace

void ZAV5_OPEN_FILES(std::int32_t request, std::int32_t& rcf_present, std::int32_t& status) {
  status = 0;
  if (request == 2) {
    if (fio::file_exists(kFileOldSolution))
      (void)open_ok(kUnitOldSolution, {.file = std::string(kFileOldSolution), .status = fio::Status::Old,
                                       .form = fio::Form::Unformatted, .action = fio::Action::Read});
    return;
  }
  for (const std::string_view f : {kFileModinf, kFileRecordsI, kFileRecordsR}) {
    if (fio::file_exists(f)) continue;
    free_line("File \"" + std::string(f) + "\" not found");
    status = 1;
  }
  if (status != 0) return;
  rcf_present = 0;
  if (fio::file_exists(kFileForeignInfo) &&
      open_ok(kUnitForeignInfo, {.file = std::string(kFileForeignInfo), .status = fio::Status::Old,
                                 .form = fio::Form::Unformatted, .action = fio::Action::Read}))
    rcf_present = 1;
  const fio::IoStatus sol = mme::open_solution_file(kFileSolution);
  if (!sol.ok()) {
    free_line("Cannot open file \"SOL\": " + sol.message);
    status = 1;
    return;
  }
  const bool ok =
      open_ok(kUnitRecordsI, {.file = std::string(kFileRecordsI), .status = fio::Status::Old,
                              .form = fio::Form::Unformatted, .access = fio::Access::Stream,
                              .action = fio::Action::Read}) &&
      open_ok(kUnitRecordsR, {.file = std::string(kFileRecordsR), .status = fio::Status::Old,
                              .form = fio::Form::Unformatted, .access = fio::Access::Stream,
                              .action = fio::Action::Read}) &&
      open_ok(kUnitCodeTable, {.file = std::string(kFileCodeTable), .status = fio::Status::Old,
                               .form = fio::Form::Unformatted, .action = fio::Action::Read}) &&
      open_ok(kUnitModinf, {.file = std::string(kFileModinf), .status = fio::Status::Old,
                            .form = fio::Form::Unformatted, .action = fio::Action::Read});
  if (!ok) {
    status = 1;
    return;
  }
  for (const int u : {kUnitBlockI, kUnitBlockR})
    if (!fio::open_scratch(u, fio::Form::Unformatted).ok()) {
      free_line("Cannot open a scratch file on unit ", u);
      status = 1;
      return;
    }
}

void ZAV5_CLOSE_FILES(std::int32_t& status) {
  status = 0;
  (void)fio::close(kUnitBlockI, true);
  (void)fio::close(kUnitBlockR, true);
}

}  // namespace zav::iod
