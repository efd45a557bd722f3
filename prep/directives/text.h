// Text helpers of the directive reader. Directive lines are held without
// trailing blanks; positions are 1-based as in the listing, and a position
// past the end of a line reads as blanks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/fio/text_fields.h"

namespace zav::prep::text {

// Text without trailing blanks.
inline std::string trim_right(std::string_view s) {
  return std::string(zav::trim_right(s));
}
// Text without leading blanks (tabs are not blanks here).
inline std::string_view adjust_left(std::string_view s) {
  return zav::trim_left(s);
}
// Left-adjusted and without trailing blanks.
std::string trimmed(std::string_view s);
// The text from 1-based position `pos` on; empty when the line is shorter.
std::string_view from_position(std::string_view s, std::size_t pos);
// Cut to at most `width` characters, trailing blanks dropped (a fixed-length
// text field of that width, held without its padding).
std::string fit(std::string_view s, std::size_t width);
// The first word (up to the first blank) of a left-adjusted text.
std::string_view first_word(std::string_view s);
// The text after the first blank, left-adjusted; empty when there is none.
std::string_view after_first_word(std::string_view s);
// The text of a keyword line after its keyword: from the first blank on,
// left-adjusted and trimmed.
std::string after_keyword(std::string_view line);
// `s` padded with blanks (or cut) to exactly `width` characters.
inline std::string pad(std::string_view s, std::size_t width) {
  return zav::pad_right(s, width);
}
// File format word: "ASCII" 1, "BINARY" 2, anything else 0 (exact, case-sensitive).
inline int format_code(std::string_view word) {
  return word == "ASCII" ? 1 : word == "BINARY" ? 2 : 0;
}
// The note of a format word that is neither: names the word read (or its
// absence) and the two that are valid.
inline std::string format_word_text(std::string_view word) {
  return (word.empty() ? std::string("No format word") : "The word \"" + std::string(word) + "\"") +
         " where ASCII or BINARY (in capitals) is expected";
}
// Nine blanks, the indent of the reader's messages (column 10).
inline constexpr std::string_view kIndent = "         ";

}  // namespace zav::prep::text
