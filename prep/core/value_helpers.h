// Small value helpers of ZAV1: the run stamp, real-to-text conversion for
// message lines and the missing-value test of real input values.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zav::prep {

// Local date and time now: day, month, four-digit year, hour, minute, second.
void DATE_STAMP(std::array<std::int32_t, 6>& stamp);

// The value in the listing's free form, left-adjusted, checked against the
// caller's text length: a value whose text needs more than `length`
// characters stops the run with 16. Returns the text (its size is the
// original routine's result).
std::string REAL_TO_TEXT(float value, std::size_t length);

// 1 when x is at most -999999 (single precision), else 0 (NaN is not missing).
inline std::int32_t IS_MISSING(float x) {
  return x <= -999999.0f ? 1 : 0;
}

}  // namespace zav::prep
