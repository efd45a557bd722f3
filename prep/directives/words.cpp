/*
 * Tests directive text for a leading number and counts its words, both on the first `length`
 * characters that leading() cuts off.
 */
#include "prep/directives/words.h"

#include <algorithm>
#include <string>

#include "prep/directives/io.h"
#include "prep/directives/text.h"

namespace zav::prep {

namespace {
std::string_view leading(std::string_view text, std::int32_t length) {
  // A negative length counts as 0 and a length past the end is clipped, so substr stays in range.
  const auto n = static_cast<std::size_t>(std::max<std::int32_t>(length, 0));
  return text.substr(0, std::min(n, text.size()));
}
}  // namespace

bool IS_NUMBER(std::string_view text, std::int32_t length) {
  float value = 0.0f;
  return dio::list_read(leading(text, length), value) == 0;
}

std::int32_t COUNT_WORDS(std::string_view text, std::int32_t length) {
  std::string_view buffer = leading(text, length);
  buffer = text::adjust_left(buffer);
  if (buffer.size() > 1000) buffer = buffer.substr(0, 1000);
  std::int32_t count = 0;
  // Trailing blanks leave nothing after adjust_left, which ends the loop.
  while (!text::adjust_left(buffer).empty()) {
    ++count;
    buffer = text::after_first_word(text::adjust_left(buffer));
  }
  return count;
}

}  // namespace zav::prep
