// Fatal stop of the data-preparation program after errors in the directives.
#include <fstream>
#include <string>

#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/process/stop.h"
#include "common/run/banner.h"
#include "common/run/directive_error_stop.h"
#include "common/run/run_log.h"

namespace zav {

namespace {

// One line of the listing as a list-directed record of a 98-character text.
void copy_line(std::string_view line) {
  screen_line(fio::list_text(fio::fixed(line, 98)));
}

// The directive listing line by line: rewound and read through its unit
// while that unit holds it and may be read, otherwise (unit closed or
// write-only) from the file by name once every unit has been flushed.
void copy_listing() {
  if (fio::unit_of(unit::file::kListing) == unit::kListing &&
      fio::inquire(unit::kListing).action != fio::Action::Write &&
      fio::rewind(unit::kListing).ok()) {
    std::string line;
    while (fio::read_formatted(unit::kListing, "(A)", line).ok()) copy_line(line);
    (void)fio::close(unit::kListing);
    return;
  }
  fio::flush_all();
  std::ifstream listing(unit::file::kListing);
  std::string line;
  while (std::getline(listing, line)) copy_line(line);
}

}  // namespace

void DIRECTIVE_ERROR_STOP(RunContext& run, std::optional<bool> copy_listing_flag) {
  if (copy_listing_flag.value_or(false) && fio::file_exists(unit::file::kListing)) {
    BANNER(run);
    screen_line(" ");
    screen_line(" ERROR(S) found in model directives / prior (co)variance");
    screen_line(" ");
    screen_line(" ");
    screen_line(" A listing of information in the directive file follows.");
    screen_line(" ");
    screen_line(" " + std::string(61, '-'));
    copy_listing();
  }
  screen_line(" ");
  screen_line(" Fatal error");
  screen_line(" ");
  screen_line(" See list file for details");
  screen_line(" ");
  screen_line(" ZAV1 terminates wth exit code 16");
  stop_run(16);
}

}  // namespace zav
