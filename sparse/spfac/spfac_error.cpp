// The failure decoder of SPFAC's callers and the reader of the factor size
// from a statistics report.
#include <string>

#include "common/fio/list_input.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/process/stop.h"
#include "common/run/run_services.h"
#include "sparse/spfac/spfac.h"

namespace zav::spfac {

namespace {

void screen(std::string_view text) {
  (void)fio::write_list(fio::kStdout, text);
}

}  // namespace

// REASON and DETAIL are filled by the branches while the same text goes to the screen, and both
// are handed to the run log in one entry at the end. OPTION must be that of the failed call,
// because several codes can only be read together with it.
void SPFAC_ERROR(RunContext& run, std::int32_t flag, std::int32_t option, std::int32_t navail,
                 std::int32_t needed) {
  if (flag == 0) return;
  screen(" ");
  screen("ERROR IN SPFAC");
  screen("--------------");
  screen(" ");
  (void)fio::write_list(fio::kStdout, "SPFAC called with option ", option, " ERROR code ", flag);
  std::string reason;
  std::string detail;
  // Workspace codes are OPTION*100 plus 1 or 2, so options 10 to 80 fall inside these bounds. The
  // flag must also agree with OPTION: 4001 with option 40 is a short workspace, while 4001 with
  // option 50 ends as an unknown condition.
  const bool workspace_range = flag >= 1001 && flag <= 8999;
  if (flag == kFlagNoOption) {
    reason = "This option is not implemented";
    screen(reason);
  } else if (flag == kFlagRestartSize || flag == kFlagRestartUnit) {
    reason = "Error in restart";
    screen(reason);
  } else if (flag == kFlagInaccurate) {
    // Code 1 is shared by two options, and this text fits only the check of a solution.
    if (option != 20) {
      reason = "Error in checking solutions (Ax <> b)";
      screen(reason);
    }
  } else if (flag == kFlagBadInput) {
    reason = "Error in the matrix or lists passed to SPFAC";
    screen(reason);
  } else if (workspace_range && flag == option * 100 + kShortWorkspace) {
    reason = "Not enough memmory for workspace";
    screen(reason);
    (void)fio::write_list(fio::kStdout, "Available memory : ", navail);
    (void)fio::write_list(fio::kStdout, "Needed memory    : ", needed);
    detail = "Available memory : " + std::to_string(navail) +
             "  Needed memory : " + std::to_string(needed);
  } else if (workspace_range && flag == option * 100 + kWorkspaceBeyondLimit) {
    // NEEDED holds just the ceiling here, not a real requirement, so only the available words are
    // printed.
    reason = "Workspace needed passes 2147483647 words";
    screen(reason);
    (void)fio::write_list(fio::kStdout, "Available memory : ", navail);
  } else if (workspace_range) {
    reason = "Unknown error condition";
    screen(reason);
  }
  screen(" ");
  screen("COMPUTATIONS TERMINATED");
  const std::string call =
      "SPFAC called with option " + std::to_string(option) + " ERROR code " + std::to_string(flag);
  RUN_LOG(run, "ERROR IN SPFAC: " + call, reason, detail, 16);
  stop_run(16);  // RUN_LOG does not return for code 16
}

// NZE is set only once an integer has been read. STATUS is 0 from the start; a failed search ends
// the run instead of being reported through it.
void spfac_nzu(RunContext& run, int unit, std::int32_t& nze, std::int32_t& status) {
  status = 0;
  (void)fio::rewind(unit);
  std::string record;
  while (fio::read_line(unit, record, 132).ok()) {
    const std::size_t start = record.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    // This view points into RECORD and is valid only until the next read refills it.
    const std::string_view text = std::string_view(record).substr(start);
    // These 13 characters must stay identical to the label SPFAC_STATISTICS prints for the factor
    // size.
    if (text.substr(0, 13) != "NZE IN FACTOR") continue;
    const std::size_t eq = text.find('=');
    std::int32_t value = 0;
    if (eq != std::string_view::npos && fio::read_list_text(text.substr(eq + 1), value).ok()) {
      nze = value;
      (void)fio::close(unit);
      return;
    }
    // The first matching record decides: without "=" or a readable integer after it, the search
    // stops and the run ends.
    break;
  }
  screen(" ");
  screen("ERROR in spfac_nzu");
  screen("Number of non zeros in the factored matrix not found");
  screen("Program terminates");
  RUN_LOG(run, "ERROR in spfac_nzu", "Number of non zeros in the factored matrix not found", "",
          16);
  stop_run(16);
}

}  // namespace zav::spfac
