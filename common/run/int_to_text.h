// Integers as left-adjusted text, for numbers inside messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zav {

// Left-adjusted decimal text of value, checked against the caller's text
// length: a value that needs more than `length` characters stops with 16.
// Returns the text (without padding); its size is the function result of
// the original routine.
std::string INT_TO_TEXT(std::int32_t value, std::size_t length = 20);
std::string INT8_TO_TEXT(std::int64_t value, std::size_t length = 20);

}  // namespace zav
