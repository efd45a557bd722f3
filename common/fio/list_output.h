// List-directed output: the one free-format layout of the package, that of
// gfortran.
//
// A write is one record (line) that begins with one blank. Each item follows
// with one separating blank before it, except a text directly after a text
// (texts are written as they are, trailing blanks included). Numbers:
//   4-byte integer   right-aligned in 11 columns   ("          5")
//   8-byte integer   right-aligned in 20 columns
//   1- and 2-byte    in 4 and 6 columns
//   4-byte real      1PG16.9E2 with d=9 significant digits: fixed form
//                    "  1.50000000    " (four trailing blanks) when
//                    0.1 <= |x| < 1e9 after rounding, zero as 0.00000000,
//                    else "  1.00000000E+10"
//   8-byte real      1PG25.17E3 with 17 significant digits: fixed form with
//                    five trailing blanks for 0.1 <= |x| < 1e17, else
//                    exponent form "1.0000000000000000E-010"
//   logical          T or F
//   infinity, NaN    "Infinity", "-Infinity", "NaN" right-aligned in the
//                    real's width
// So `write_list(6, "Theta: ", 1.5)` writes " Theta:    1.5000000000000000     ".
// A write with no items writes an empty line (no blank). Rounding is to
// nearest with ties to even on the exact binary value.
//
// Record length: when the unit was opened with `recl`, an item that would
// pass column recl starts a new line, which again begins with a blank; a
// text longer than the line's room is split over lines (so a long list
// "continues on further lines", where gfortran would stop with an error). Without recl (standard
// output, files opened without it) a write is one line however long.
//
//   fio::write_list(fio::kStdout, "No. of processors: ", nthreads);
//   std::string s = fio::list_text(value);   // internal write
#pragma once

#include <array>
#include <span>
#include <string>

#include "common/fio/items.h"
#include "common/fio/status.h"

namespace zav::fio {

IoStatus write_list_items(int unit, std::span<const OutItem> items);
std::string list_text_items(std::span<const OutItem> items);

template <class... T>
IoStatus write_list(int unit, const T&... items) {
  const std::array<OutItem, sizeof...(T)> a{out_item(items)...};
  return write_list_items(unit, a);
}

// Internal write: the record as text (without a line end; no length limit).
template <class... T>
std::string list_text(const T&... items) {
  const std::array<OutItem, sizeof...(T)> a{out_item(items)...};
  return list_text_items(a);
}

}  // namespace zav::fio
