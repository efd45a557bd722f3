// A work file of ZAV1 that cannot be written completely (a full disk, a
// size limit): the file is removed, so that no incomplete file is left as
// if it were good, and the run ends through RUN_LOG ("Error writing " and
// the file's description, exit 16).
#pragma once

#include <string>
#include <string_view>

#include "common/fio/status.h"
#include "common/run/run_services.h"

namespace zav::prep {

// `file` is the name the unit was opened with (fio::inquire before the
// close that may have failed).
[[noreturn]] void work_file_failed(RunContext& run, int unit, const std::string& file,
                                   std::string_view what, const fio::IoStatus& st);

}  // namespace zav::prep
