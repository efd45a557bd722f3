/*
 * Trims blanks and builds fixed-width fields for the listing and log lines. The trimming functions
 * return views into the caller's characters, which must outlive the result, while the field
 * functions return strings of their own. Only the space character counts as blank, so tabs are
 * kept.
 */
#include "common/text_fields.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zav {

std::string_view trim_right(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string_view trim_left(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

std::string int_field(std::int64_t value, int width, int min_digits) {
  // Magnitude as unsigned so that the most negative value has digits too.
  const std::uint64_t mag = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(mag);
  // Zeros go in before the sign, so the sign is not counted as a digit: -7 with width 5 and
  // min_digits 3 gives "007", "-007", then " -007".
  if (static_cast<int>(digits.size()) < min_digits)
    digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
  if (value < 0) digits.insert(0, 1, '-');
  if (static_cast<int>(digits.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - digits.size(), ' ') + digits;
}

std::string fixed_field(double value, int width, int decimals) {
  if (!std::isfinite(value)) return std::string(static_cast<std::size_t>(width), '*');
  char buf[512];
  // snprintf returns the full length even when buf cuts the text, so for widths below 512 the next
  // test also catches cut text.
  const int len = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  if (len < 0 || len > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width - len), ' ') + buf;
}

}  // namespace zav
