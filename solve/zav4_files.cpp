#include "solve/zav4_files.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/process/stop.h"
#include "mme/work_files.h"
#include "solve/listing.h"

namespace zav::solve {

void ZAV4_OPEN_FILES(std::int32_t& oldsol_open, std::int32_t& status) {
  status = 0;
  oldsol_open = 0;
  if (!mme::analysis_inputs_present()) {
    status = 1;
    return;
  }

  // SOL is the run's result: written anew.
  if (!mme::open_work_file(unit::kSol, {.file = unit::file::kSol,
                                        .status = fio::Status::Unknown,
                                        .anew = true,
                                        .result = true})) {
    status = 1;
    return;
  }
  for (const mme::WorkFile& f : mme::kAnalysisInputs) {
    if (!mme::open_work_file(f)) {
      status = 1;
      return;
    }
  }
  if (fio::file_exists("oldsol")) {
    if (!mme::open_work_file(
            unit::kOldsol,
            {.file = "oldsol", .status = fio::Status::Old, .form = fio::Form::Unformatted})) {
      status = 1;
      return;
    }
    oldsol_open = 1;
  }
}

void close_solution_file(std::int32_t& status) {
  status = 0;
  // SOL is complete only when its last buffered writes reach the disk.
  const fio::IoStatus st = fio::close(unit::kSol);
  if (st.ok()) return;
  std::remove(unit::file::kSol);
  free_line(" ");
  free_line("Error writing the solution file \"" + std::string(unit::file::kSol) +
            "\": " + st.message);
  status = 1;
}

void ZAV4_CLOSE_FILES(std::int32_t& status) {
  status = 0;
  (void)fio::close(unit::kRcdataI, true);
  (void)fio::close(unit::kRcdataR, true);
  // A generalised model reads RCDATA_R on a unit of its own (unit 51 held
  // its pseudo data).
  if (const std::optional<int> u = fio::unit_of(unit::file::kRcdataR)) (void)fio::close(*u, true);
  close_solution_file(status);
}

}  // namespace zav::solve
