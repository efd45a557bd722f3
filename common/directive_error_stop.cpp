// Fatal stop of the data-preparation program after errors in the directives.
#include <cstdio>
#include <fstream>
#include <string>

#include "common/run_services.h"
#include "common/stop.h"
#include "common/text_fields.h"

namespace zav {

void DIRECTIVE_ERROR_STOP(RunContext& run, std::optional<bool> copy_listing) {
  if (copy_listing.value_or(false)) {
    // The directive listing may still sit in a writer's buffer.
    std::fflush(nullptr);
    std::ifstream listing("ZAV_LOG");
    if (listing) {
      BANNER(run);
      screen_line(" ");
      screen_line(" ERROR(S) found in model directives / prior (co)variance");
      screen_line(" ");
      screen_line(" ");
      screen_line(" A listing of information in the directive file follows.");
      screen_line(" ");
      screen_line(" " + std::string(61, '-'));
      std::string line;
      while (std::getline(listing, line)) screen_line(" " + pad_right(line, 98));
    }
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
