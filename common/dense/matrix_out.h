// Printing of a square matrix row by row under an optional title.
//
// The title, when given, is one line: written character for character to the
// unit, or, without a unit, as a list-directed line (with its leading blank)
// on standard output. The format text (default "(10g12.4/)") is cut to 40
// characters and applied to each row A(i,1..n) as one formatted write, in the
// member's precision, so with the default a row of 3 values is one line, a
// row of 10 one line and an empty line, a row of 15 a line of ten, an empty
// line and a line of five. Without a unit the rows go to standard output
// (unit 6, the listing); a unit is a file-layer unit number the caller has
// opened (an unconnected one writes "fort.N"). A format text that cannot be
// applied to real values, or a failed write, ends the run with a message and
// exit 16.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/dense/matrix_ref.h"

namespace zav::dense {

// Full storage: n = rows of A, at least n columns.
void MATRIX_OUT_S(MatRef<const float> a, std::optional<std::string_view> title = std::nullopt,
                  std::optional<std::string_view> format = std::nullopt,
                  std::optional<std::int32_t> unit = std::nullopt);
void MATRIX_OUT_D(MatRef<const double> a, std::optional<std::string_view> title = std::nullopt,
                  std::optional<std::string_view> format = std::nullopt,
                  std::optional<std::int32_t> unit = std::nullopt);
// Packed storage (lower triangle by columns), expanded to the full matrix.
void MATRIX_OUT_SP(VecRef<const float> a, std::optional<std::string_view> title = std::nullopt,
                   std::optional<std::string_view> format = std::nullopt,
                   std::optional<std::int32_t> unit = std::nullopt);
void MATRIX_OUT_DP(VecRef<const double> a, std::optional<std::string_view> title = std::nullopt,
                   std::optional<std::string_view> format = std::nullopt,
                   std::optional<std::int32_t> unit = std::nullopt);

}  // namespace zav::dense
