// The run log's status lines and the package's exit codes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/fio/format.h"
#include "common/fio/text_fields.h"
#include "common/fio/units.h"
#include "common/process/stop.h"
#include "common/run/run_log.h"
#include "common/run/stop_signal.h"

namespace zav {

namespace {

constexpr std::string_view kMessage = " MESSAGE  : ";
constexpr std::string_view kIndent = "            ";  // texts of a message start in column 13

std::string cat(std::string_view a, std::string_view b) {
  std::string s(a);
  s += b;
  return s;
}

// text2 or text3 of a message: on the screen after a blank line, in the log
// directly.
void continuation(RunContext& run, std::string_view text) {
  screen_line(" ");
  screen_line(cat(kIndent, text));
  log_line(run, cat(kIndent, text));
}

[[noreturn]] void failure_trailer_and_stop(RunContext& run) {
  give_failure_note();
  log_line(run, " ");
  log_line(run, " See lst file for more infomation(s)");
  log_line(run, " ");
  log_line(run, " Program terminates with exit code 16");
  screen_line(" ");
  screen_line(" Program terminates with exit code 16");
  stop_run(16);
}

}  // namespace

void check_listing(RunContext& run) {
  check_stop_signal(run);
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
    fatal_stop(run, "Error writing the listing (standard output)",
               std::strerror(errno != 0              ? errno
                             : listing_reader_gone() ? EPIPE
                                                     : EIO),
               "");
  // A listing piped into a reader that has gone fails at once, not at the
  // next write that reaches the pipe (the buffers can hold a run's lines).
  if (listing_reader_gone())
    fatal_stop(run, "Error writing the listing (standard output)", std::strerror(EPIPE), "");
}

void flush_listing(RunContext& run) {
  if (const fio::IoStatus s = fio::flush(fio::kStdout); !s.ok())
    fatal_stop(run, "Error writing the listing (standard output)", s.message, "");
  check_listing(run);
}

void run_log_message(RunContext& run, LogMessage kind, std::string_view text1_in,
                     std::string_view text2_in, std::string_view text3_in) {
  run_log_file(run);
  const std::string id = run.id();
  switch (kind) {
    case LogMessage::Starting:
      log_line(run, " " + id + ": Starting");
      return;
    case LogMessage::Finished: {
      // A listing that could not be written is a failed run, not a finished one.
      check_listing(run);
      const std::string line = " " + id + ": Finished with exit code 0";
      screen_line(line);
      log_line(run, line);
      return;
    }
    case LogMessage::Warning:
      break;
  }
  const std::string_view text1 = trim_right(text1_in);
  const std::string_view text2 = trim_right(text2_in);
  const std::string_view text3 = trim_right(text3_in);
  screen_line(cat(kMessage, text1));
  log_line(run, cat(kMessage, text1));
  if (!text2.empty()) continuation(run, text2);
  if (!text3.empty()) {
    screen_line(" ");
    screen_line(cat(kIndent, text3));
    log_line(run, cat(" ", text3_in));  // the log gets text3 as passed, then indented
    log_line(run, cat(kIndent, text3));
  }
}

void fatal_stop(RunContext& run, std::string_view text1_in, std::string_view text2_in,
                std::string_view text3_in, std::int32_t code) {
  run_log_file(run);
  const std::string id = run.id();
  const std::string_view text1 = trim_right(text1_in);
  const std::string_view text2 = trim_right(text2_in);
  const std::string_view text3 = trim_right(text3_in);

  if (code == 100000000) {
    const std::string first = " " + id + ": " + std::string(text1);
    const std::string second = " " + std::string(id.size() + 2, ' ') + std::string(text2);
    for (const std::string& line :
         {first, second, std::string(" "), std::string(" Program terminates with exit code 127")}) {
      screen_line(line);
      log_line(run, line);
    }
    stop_run(127);
  }
  screen_line(" ");
  screen_line(cat(kMessage, text1));
  log_line(run, cat(kMessage, text1));
  if (code >= 1 && code <= 99999999) {
    log_line(run, cat(kIndent, "Error code is : ") + fio::format_text("(I9)", code));
    if (!text2.empty()) continuation(run, text2);
    if (!text3.empty()) continuation(run, text3);
  } else {
    // Other codes: the lines of a warning, then the stop.
    if (!text2.empty()) continuation(run, text2);
    if (!text3.empty()) {
      screen_line(" ");
      screen_line(cat(kIndent, text3));
      log_line(run, cat(" ", text3_in));
      log_line(run, cat(kIndent, text3));
    }
  }
  failure_trailer_and_stop(run);
}

void RUN_LOG(RunContext& run, std::string_view text1, std::string_view text2,
             std::string_view text3, std::optional<std::int32_t> code_in) {
  const std::int32_t code = code_in.value_or(-1);
  if (code == -1) return run_log_message(run, LogMessage::Starting);
  if (code == 0) return run_log_message(run, LogMessage::Finished);
  if (code == -9) return run_log_message(run, LogMessage::Warning, text1, text2, text3);
  fatal_stop(run, text1, text2, text3, code);
}

}  // namespace zav
