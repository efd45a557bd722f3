// Integers as left-adjusted text, for numbers inside messages.
#include <string>

#include "common/process/stop.h"
#include "common/run/int_to_text.h"
#include "common/run/run_log.h"

namespace zav {

namespace {

// Both converters share this check, which returns the unpadded decimal text or ends the run with
// 16, so a caller never receives a shortened number.
std::string checked_text(std::int64_t value, std::size_t length) {
  std::string text = std::to_string(value);
  // The sign counts: with length 3, 100 passes but -100 stops. The default of 20 holds any 64-bit
  // value, as -9223372036854775808 takes exactly 20.
  if (text.size() > length) {
    screen_line(" ERROR - Converting integer value to text");
    screen_line(" " + std::string("        Value to convert: ") + text);
    screen_line(" " + std::string("        Length of character variable to hold the result is:") +
                std::to_string(length));
    screen_line(" ");
    screen_line(" Program terminates");
    stop_run(16);
  }
  return text;
}

}  // namespace

std::string INT_TO_TEXT(std::int32_t value, std::size_t length) {
  return checked_text(value, length);
}

std::string INT8_TO_TEXT(std::int64_t value, std::size_t length) {
  return checked_text(value, length);
}

}  // namespace zav
