// Where a run executes: host, submission directory and working directory.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/fio/text_fields.h"
#include "common/listing/listing.h"
#include "common/listing/run_environment.h"
#include "common/process/stop.h"
#include "common/run/run_log.h"

namespace zav {

namespace {

// A directory of 80 characters or more is shown as its first 35 and last 36.
std::string shortened(std::string_view dir_in) {
  const std::string_view dir = trim_right(dir_in);
  // Trailing blanks don't count towards the limit: 79 characters stay whole, while 80 become 35 +
  // 5 points + 36 = 76.
  if (dir.size() < 80) return std::string(dir);
  return std::string(dir.substr(0, 35)) + "....." + std::string(dir.substr(dir.size() - 36));
}

std::string host_name() {
  char buf[121] = {};
  // One byte less than the zeroed buffer is offered, so a name cut at 120 characters still ends in
  // a null. On failure the host is shown blank.
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return std::string(trim_right(buf));
}

}  // namespace

void PRINT_RUN_ENVIRONMENT(RunContext& run) {
  std::error_code ec;
  run.work_dir = std::filesystem::current_path(ec).string();

  screen_line("");
  screen_line("         Execution host:      " + host_name());
  Listing(run).count(2);

  // Cleared first, so that without ST_DIR no earlier value remains.
  run.submit_dir.clear();
  if (std::filesystem::exists("ST_DIR", ec)) {
    std::ifstream st_dir("ST_DIR");
    std::string first;
    // Fails on an empty file, but a blank first line passes and leaves the directory empty.
    if (!std::getline(st_dir, first)) {
      screen_line(" ");
      screen_line(" Unexpected EOF on file with name of submition directory");
      screen_line(" ");
      screen_line(" Program terminates");
      stop_run(16);
    }
    // The run keeps the full path; only the listing shows the shortened one.
    run.submit_dir = std::string(trim_right(first));
    screen_line("");
    screen_line("         Submision directory: " + shortened(run.submit_dir));
    Listing(run).count(2);
  }

  screen_line("");
  screen_line("         Working directory:   " + shortened(run.work_dir));
  Listing(run).count(2);
}

}  // namespace zav
