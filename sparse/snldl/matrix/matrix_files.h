// Sparse symmetric matrices in Harwell-Boeing text files. The column
// pointers of a file go to IA and its row indices to JA, so a file of the
// symmetric type (lower triangle by columns) is the upper triangle by rows.
//
// Header (fixed formats): "(A72,A8)" title and key; "(5I14)" the total, pointer,
// index, value and right-hand-side line counts; "(A3,11X,4I14)" type, rows,
// columns, stored entries, elemental entries; "(2A16,2A20)" the pointer,
// index, value and right-hand-side formats; "(A3,11X,2I14)" (only with
// right-hand-side lines) their type, count and index count.
//
// Status values: 0 done; -1 no free unit in 10..1000; -2 the file cannot be
// opened; header failures -3 (the whole reader and the writer), and for the
// header reader -3..-7 for lines 1..5; data: 1 pointers, 2 indices, 3 values,
// 4 right-hand sides (also when the caller's array is too short for the
// count in the header, checked before anything is read).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zav::snldl {

// Lowest unit from START (else FIRST, else 10) up to 1000 that is not
// connected; -1 when there is none.
std::int32_t snldl_free_unit(std::optional<std::int32_t> first = std::nullopt,
                             std::optional<std::int32_t> start = std::nullopt);

struct MatrixHeader {
  std::int32_t nrow = 0, ncol = 0, nnzero = 0, nrhs = 0;
};

std::int32_t snldl_read_matrix_header(std::string_view filename, MatrixHeader& header);

// Reads the whole file: IA gets ncol + 1 pointers, JA and A nnzero entries
// (A untouched for a pattern-only file), RHS nrow * nrhs values when given
// and stored in full (type beginning with "F"; other types are not read).
std::int32_t snldl_read_matrix(std::string_view filename, std::span<std::int32_t> ia,
                               std::span<std::int32_t> ja, std::span<double> a,
                               std::optional<std::span<double>> rhs = std::nullopt,
                               std::string* title = nullptr, std::string* key = nullptr);

// Writes IA (all of it, N = its length - 1), JA and A (IA(N+1) - 1 entries)
// as a symmetric real assembled file ("RSA"), with NRHS right-hand sides of
// N values each when RHS is given. VALFMT is one edit descriptor for the
// values and right-hand sides (default E20.12, four per line).
std::int32_t snldl_write_matrix(std::string_view filename, std::string_view title,
                                std::string_view key, std::span<const std::int32_t> ia,
                                std::span<const std::int32_t> ja, std::span<const double> a,
                                std::int32_t nrhs = 0,
                                std::optional<std::span<const double>> rhs = std::nullopt,
                                std::optional<std::string_view> valfmt = std::nullopt);

}  // namespace zav::snldl
