#include <string>

#include "common/fio/namelist.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/fio/work_units.h"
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
    if (fio::file_exists(unit::file::kOldsol))
      (void)open_ok(unit::kOldsol, {.file = unit::file::kOldsol, .status = fio::Status::Old,
                                       .form = fio::Form::Unformatted, .action = fio::Action::Read});
    return;
  }
  for (const char* f : {unit::file::kModinf, unit::file::kRcdataI, unit::file::kRcdataR}) {
    if (fio::file_exists(f)) continue;
    free_line("File \"" + std::string(f) + "\" not found");
    status = 1;
  }
  if (status != 0) return;
  rcf_present = 0;
  if (fio::file_exists(unit::file::kRcFinfo) &&
      open_ok(unit::kRcFinfo, {.file = unit::file::kRcFinfo, .status = fio::Status::Old,
                                 .form = fio::Form::Unformatted, .action = fio::Action::Read}))
    rcf_present = 1;
  const fio::IoStatus sol = mme::open_solution_file(unit::file::kSol);
  if (!sol.ok()) {
    free_line("Cannot open file \"SOL\": " + sol.message);
    status = 1;
    return;
  }
  const bool ok =
      open_ok(unit::kRcdataI, {.file = unit::file::kRcdataI, .status = fio::Status::Old,
                              .form = fio::Form::Unformatted, .access = fio::Access::Stream,
                              .action = fio::Action::Read}) &&
      open_ok(unit::kRcdataR, {.file = unit::file::kRcdataR, .status = fio::Status::Old,
                              .form = fio::Form::Unformatted, .access = fio::Access::Stream,
                              .action = fio::Action::Read}) &&
      open_ok(unit::kCodeTable, {.file = unit::file::kCodeTable, .status = fio::Status::Old,
                               .form = fio::Form::Unformatted, .action = fio::Action::Read}) &&
      open_ok(unit::kModinf, {.file = unit::file::kModinf, .status = fio::Status::Old,
                            .form = fio::Form::Unformatted, .action = fio::Action::Read});
  if (!ok) {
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
