// Blank trimming and padding of fixed-length texts (Fortran CHARACTER
// values held in std::string). Numbers are laid out by the file layer
// (common/fio/format.h), not here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zav {

// Without trailing / leading blanks.
inline std::string_view trim_right(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

inline std::string_view trim_left(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// The text cut or blank-padded on the right to exactly `width` characters.
inline std::string pad_right(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

}  // namespace zav
