// Listing parts of the set-up of the equations, shared by the row-list and
// the dense form: the equation counts and first-equation tables, the detail
// of the first records, the element counts of the structure files, the
// warnings on small diagonal elements and the heading of the diagonal
// table. Free-format lines are list-directed writes on standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "mme/setup_records.h"

namespace zav::mme {

// A3: equation counts and the first-equation tables.
void print_equation_counts(const SetupContext& cx);

// R9: the record, its residual inverse and weights, and its design entries.
// The row-list form repeats the heading after every listed record; the
// dense form prints it once, before the first record.
enum class DetailLayout { RowList, Dense };
void print_record_detail(const SetupContext& cx, const DesignRow& row, bool weighted,
                         DetailLayout layout);

// "zdrii: " with rows 1..rows of ZDRII, all traits.
void print_zdrii(const SetupContext& cx, std::int32_t rows);

// R12: the heading lines of the block print and the right-hand side
// contributions (all traits, or only those present in the record).
void print_block_heading(const SetupContext& cx, const DesignRow& row);
void print_rhs_contributions(const SetupContext& cx, const DesignRow& row, bool present_only);

// The count lines after a structure file: effect number, the label of
// the element count ("A-inverse" or "H-inverse") with the count, an empty line.
void print_structure_count(std::int32_t k, std::int64_t count, std::string_view inverse);

// F3: "Warning: ZHZ diagonal element no " for the first 199 diagonals below
// 1e-12 of the largest diagonal.
void print_small_diagonals(std::int32_t neq, const std::function<double(std::int32_t)>& diag);

// F4: page header and the two heading lines of the diagonal table, the
// second ending in `last_columns`.
void print_diagonal_heading(const SetupContext& cx, std::string_view last_columns);

// A label line: the label right-justified in 60 columns, the value in 13.
void print_label(std::string_view label, std::int64_t value);
void print_empty_label_line();

}  // namespace zav::mme
