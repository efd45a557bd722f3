/*
 * Applies optional capacity overrides to values the caller has already set. Without the file they
 * stand unchanged; otherwise successive groups update the same Zavdim, so a later group wins over
 * an earlier one.
 */
#include "mme/zavdim.h"

#include "common/fio/list_output.h"
#include "common/fio/namelist.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/process/stop.h"

namespace zav::mme {

void read_zavdim(Zavdim& dims) {
  if (!fio::file_exists(unit::file::kZavdim)) return;
  fio::IoStatus st =
      fio::open(unit::kZavdim, {.file = unit::file::kZavdim, .status = fio::Status::Old});
  if (st.ok()) {
    fio::Namelist group("ZAVDIM");
    group.add("MFL", dims.MFL)
        .add("MDL", dims.MDL)
        .add("MAXNRM", dims.MAXNRM)
        .add("MAXZHZ", dims.MAXZHZ)
        .add("IFSPWSP", dims.IFSPWSP)
        .add("MGSGR", dims.MGSGR);
    // The loop ends on the first status that is not ok, so end of file is the normal way out.
    // Other statuses, a failed open included, reach the message below.
    do st = fio::read_namelist(unit::kZavdim, group);
    while (st.ok());
    if (st.end_of_file()) return;
  }
  const auto line = [](const auto&... items) { (void)fio::write_list(fio::kStdout, items...); };
  line(" ");
  line("ERROR READING ZAVDIM");
  line(" ");
  line("IO-status = ", st.code);
  line(" ");
  line("Program terminates");
  stop_run(16);
}

}  // namespace zav::mme
