/*
 * Checks that the analysis input files exist and opens work files on their units, reporting
 * failures on standard output and returning false so that the caller decides what follows.
 */
#include "mme/work_files.h"

#include <string>

#include "common/fio/list_output.h"

namespace zav::mme {

bool analysis_inputs_present() {
  bool present = true;
  for (const WorkFile& f : kAnalysisInputs) {
    if (fio::file_exists(f.name)) continue;
    // The loop continues, so one run names every absent file.
    present = false;
    (void)fio::write_list(fio::kStdout, std::string("File \"") + f.name + "\" not found");
  }
  return present;
}

bool open_work_file(int unit, const fio::OpenSpec& spec) {
  const fio::IoStatus st = fio::open(unit, spec);
  if (st.ok()) return true;
  (void)fio::write_list(fio::kStdout, "Cannot open file \"" + spec.file + "\": " + st.message);
  return false;
}

bool open_work_file(const WorkFile& f) {
  return open_work_file(
      f.unit, {.file = f.name, .status = fio::Status::Old, .form = f.form, .access = f.access});
}

}  // namespace zav::mme
