/*
 * Cuts directive lines into words and fields. Helpers returning a string_view point into the
 * caller's text, which must outlive the result; those returning a string own a copy.
 */
#include "prep/directives/text.h"

namespace zav::prep::text {

std::string trimmed(std::string_view s) {
  return trim_right(adjust_left(s));
}

std::string_view from_position(std::string_view s, std::size_t pos) {
  // Position 0 is refused as well, because pos - 1 would wrap round.
  if (pos < 1 || pos > s.size()) return {};
  return s.substr(pos - 1);
}

std::string fit(std::string_view s, std::size_t width) {
  return trim_right(s.substr(0, width < s.size() ? width : s.size()));
}

std::string_view first_word(std::string_view s) {
  const std::size_t b = s.find(' ');
  return b == std::string_view::npos ? s : s.substr(0, b);
}

std::string_view after_first_word(std::string_view s) {
  const std::size_t b = s.find(' ');
  if (b == std::string_view::npos) return {};
  return adjust_left(s.substr(b + 1));
}

std::string after_keyword(std::string_view line) {
  const std::size_t b = line.find(' ');
  // A keyword standing alone gives an empty text.
  if (b == std::string_view::npos) return {};
  return trimmed(line.substr(b));
}

}  // namespace zav::prep::text
