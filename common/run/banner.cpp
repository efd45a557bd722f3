// Page header of the listing.
#include <string>

#include "common/fio/format.h"
#include "common/run/banner.h"
#include "common/run/run_log.h"

namespace zav {

void BANNER(RunContext& run) {
  // Column 1 is the line printers' page-eject mark, except before the
  // program's very first output. Then the program id (columns 2-9), the
  // title (30-61) and the run stamp (78-100).
  const auto& s = run.run_stamp;
  screen_line(fio::format_text("(A1,A,20X,A,16X,I4,'-',I2.2,'-',I4.4,' - ',I2.2,':',I2.2,':',I2.2)",
                               run.line_count != 0 ? "1" : " ", fio::fixed(run.program_id, 8),
                               fio::fixed(run.title, 32), s[0], s[1], s[2], s[3], s[4], s[5]));
  screen_line("");
  run.line_count = 2;
}

}  // namespace zav
