// List-directed (free-format) input and whole-line text input.
//
// A list-directed read fills its items in order from the values of the
// input, and obeys the Fortran rules:
// - values are separated by blanks, commas (with blanks around them) or line
//   ends; a line end counts as a blank;
// - two commas with nothing but blanks between them, or a comma at the start
//   of the read, give a null value: the target keeps its value;
// - r*v stands for r copies of v, r* for r null values;
// - "/" ends the read: the remaining targets keep their values;
// - a read starts on a new line, continues over as many lines as it needs,
//   and skips the rest of the last line it took values from (a read with no
//   items skips one line);
// - integers: optional sign and digits; reals: Fortran real constants with E,
//   D or Q exponents (1.5, .5, 5., 1.5D3, 1.5+3, 7), Inf and NaN; a value too
//   large for a 4-byte real gives infinity; logicals: T, F, .TRUE., .f and
//   the like (only the first letter after an optional dot counts);
//   characters: quoted ('it''s', "x,y") or unquoted up to a separator.
// Status: 0 when all items are filled (or a "/" came first); kEndOfFile when
// the input ends first (items filled before keep their new values; for a
// text read the end of the text is the end of file); kReadValue with a
// message naming the item ("Bad integer for item 2 in list input") when a
// value does not suit its target, or an integer overflows.
//
//   fio::read_list(1, iinp, finp);              // arrays, over several lines
//   fio::read_list_text(text.substr(8), itask, imethod, iscale, iprint);
//   while (fio::read_line(15, line).ok()) ...    // formatted '(A)' read
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "common/fio/items.h"
#include "common/fio/status.h"

namespace zav::fio {

IoStatus read_list_items(int unit, std::span<const InItem> items);
IoStatus read_list_text_items(std::string_view text, std::span<const InItem> items);

template <class... T>
IoStatus read_list(int unit, T&&... items) {
  const std::array<InItem, sizeof...(T)> a{in_item(items)...};
  return read_list_items(unit, a);
}

// Internal read: the text is one record (or several, separated by '\n').
template <class... T>
IoStatus read_list_text(std::string_view text, T&&... items) {
  const std::array<InItem, sizeof...(T)> a{in_item(items)...};
  return read_list_text_items(text, a);
}

// Reads the next line of a formatted unit, without its line end (a "\r\n"
// end counts as "\n"). kEndOfFile at the end of the file.
IoStatus read_line(int unit, std::string& line);
// The same with Fortran CHARACTER(length) semantics: the line is cut to
// `length` characters or blank-padded to them.
IoStatus read_line(int unit, std::string& line, std::size_t length);

}  // namespace zav::fio
