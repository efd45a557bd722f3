/*
 * Cuts, trims and pads directive text with the blank as the only separator, so a tab stays part of
 * a word; results of type string_view point into the caller's text, which must outlive them.
 */
#include "prep/directive_text.h"

namespace zav::prep::text {

std::string trim_right(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

std::string_view adjust_left(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

std::string trimmed(std::string_view s) { return trim_right(adjust_left(s)); }

// pos counts from 1: in "abc" position 2 gives "bc", while 0 or 4 gives an empty view.
std::string_view from_position(std::string_view s, std::size_t pos) {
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

// Skipping the blanks behind the first word lets callers repeat the call until the view is empty
// and so visit each word.
std::string_view after_first_word(std::string_view s) {
  const std::size_t b = s.find(' ');
  if (b == std::string_view::npos) return {};
  return adjust_left(s.substr(b + 1));
}

std::string after_keyword(std::string_view line) {
  const std::size_t b = line.find(' ');
  if (b == std::string_view::npos) return {};
  return trimmed(line.substr(b));
}

std::string pad(std::string_view s, std::size_t width) {
  std::string r(s.substr(0, width < s.size() ? width : s.size()));
  r.resize(width, ' ');
  return r;
}

}  // namespace zav::prep::text
