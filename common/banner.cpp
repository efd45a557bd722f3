// Page header of the listing.
#include <string>

#include "common/run_services.h"
#include "common/text_fields.h"

namespace zav {

void BANNER(RunContext& run) {
  // Column 1 is the line printers' page-eject mark, except before the
  // program's very first output.
  std::string line(1, run.line_count != 0 ? '1' : ' ');
  line += pad_right(run.program_id, 8);                 // columns 2-9
  line += std::string(20, ' ');                         // columns 10-29
  line += pad_right(run.title, 32);                     // columns 30-61
  line += std::string(16, ' ');                         // columns 62-77
  const auto& s = run.run_stamp;
  line += int_field(s[0], 4) + "-" + int_field(s[1], 2, 2) + "-" + int_field(s[2], 4, 4);
  line += " - " + int_field(s[3], 2, 2) + ":" + int_field(s[4], 2, 2) + ":" + int_field(s[5], 2, 2);
  screen_line(line);
  screen_line("");
  run.line_count = 2;
}

}  // namespace zav
