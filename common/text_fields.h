// Small text helpers of the listing and log lines: blank trimming and
// fixed-width fields as the edit descriptors A, Iw, Iw.m and Fw.d write them
// (a value too wide for its field prints as w asterisks).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zav {

// Without trailing / leading blanks. A text counts as empty when it holds
// blanks only.
std::string_view trim_right(std::string_view text);
std::string_view trim_left(std::string_view text);
inline bool is_blank(std::string_view text) { return trim_right(text).empty(); }

// The text cut or blank-padded on the right to exactly `width` characters.
std::string pad_right(std::string_view text, std::size_t width);

// Iw.m: right-justified in `width` columns with at least `min_digits`
// digits (leading zeros); asterisks when it does not fit.
std::string int_field(std::int64_t value, int width, int min_digits = 1);

// Fw.d: fixed notation in `width` columns with `decimals` decimals;
// asterisks when it does not fit.
std::string fixed_field(double value, int width, int decimals);

}  // namespace zav
