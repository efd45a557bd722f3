// Word helpers for directive text, shared by the directive reader and the
// model interpretation.
#pragma once

#include <cstdint>
#include <string_view>

namespace zav::prep {

// True when the first `length` characters of `text` read (list-directed) as
// one single-precision real: "3", "3.5E2", "12 ASCII" and "1,2" pass; a word
// that starts with a letter, and a blank field, do not. A lone "," or "/"
// passes (a null value or the end of the list).
bool IS_NUMBER(std::string_view text, std::int32_t length);
inline bool IS_NUMBER(std::string_view text) {
  return IS_NUMBER(text, static_cast<std::int32_t>(text.size()));
}

// Number of blank-separated words among the first `length` characters of
// `text` (the text is cut at 1000 characters first).
std::int32_t COUNT_WORDS(std::string_view text, std::int32_t length);
inline std::int32_t COUNT_WORDS(std::string_view text) {
  return COUNT_WORDS(text, static_cast<std::int32_t>(text.size()));
}

}  // namespace zav::prep
