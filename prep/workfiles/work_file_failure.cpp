/*
 * Removes an incomplete work file, through its unit while that is open and otherwise by name, then
 * ends the run.
 */
#include "prep/workfiles/work_file_failure.h"

#include <cstdio>

#include "common/fio/units.h"
#include "common/process/stop.h"

namespace zav::prep {

void work_file_failed(RunContext& run, int unit, const std::string& file, std::string_view what,
                      const fio::IoStatus& st) {
  if (fio::is_open(unit)) {
    (void)fio::close(unit, true);
  } else if (!file.empty()) {
    std::remove(file.c_str());
  }
  // A positive status code is passed on; otherwise 16 stands in.
  fatal_stop(run, "Error writing " + std::string(what), st.message.substr(0, 100), "",
             st.code > 0 ? st.code : 16);
}

}  // namespace zav::prep
