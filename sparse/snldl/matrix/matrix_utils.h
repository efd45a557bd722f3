// Utilities for a symmetric matrix in the package's sparse form (order N,
// 1-based row starts IA of N+1 entries, column numbers JA, values A; each
// pair stored once): products, quadratic and bilinear forms, traces,
// element look-up, conversion of a dense matrix, an integer sort, and
// printers on standard output. They keep no state. A size mismatch ends the
// program with the utility's "ERROR: ..." message and exit code 16.
//
// The products and forms accept an off-diagonal entry in either triangle:
// a stored (i, j), i != j, acts at (i, j) and (j, i). Look-ups, traces and
// the sparse printers need the upper triangle (row i holds columns >= i).
// Vectors are indexed by equation number: X(i) is x[i - 1].
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/memory/array1.h"

namespace zav::snldl {

using IndexSpan = std::span<const std::int32_t>;
using ValueSpan = std::span<const double>;
using OptText = std::optional<std::string_view>;

std::vector<double> snldl_matmul(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a,
                                 ValueSpan x);
double snldl_quadform(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a, ValueSpan x);
double snldl_bilinear(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a, ValueSpan x,
                      ValueSpan y);

// x'Ax and x'Ay over rows ROW_FIRST, ROW_FIRST + STEP, .. ROW_LAST and the
// columns COL_FIRST + k * STEP up to COL_LAST (STEP absent or below 2: 1).
double snldl_quadform_subset(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a, ValueSpan x,
                             std::int32_t row_first, std::int32_t col_first, std::int32_t row_last,
                             std::int32_t col_last,
                             std::optional<std::int32_t> step = std::nullopt);
double snldl_bilinear_subset(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a, ValueSpan x,
                             ValueSpan y, std::int32_t row_first, std::int32_t col_first,
                             std::int32_t row_last, std::int32_t col_last,
                             std::optional<std::int32_t> step = std::nullopt);

// Trace of B_sub * C, C of order N (IA, JA, C), B_sub(i, j) =
// B(ROW_FIRST + STEP (i-1), COL_FIRST + STEP (j-1)) from (IB, JB, B).
double snldl_trace_ac(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan c, std::int32_t nb,
                      IndexSpan ib, IndexSpan jb, ValueSpan b, std::int32_t row_first,
                      std::int32_t col_first, std::int32_t row_last, std::int32_t col_last,
                      std::optional<std::int32_t> step = std::nullopt);
// Trace of the diagonal sub-block A(c, c), c = FIRST, FIRST + STEP, .. LAST.
double snldl_trace_ac(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a, std::int32_t first,
                      std::int32_t last, std::optional<std::int32_t> step = std::nullopt);

// Element (I, J), I <= J, and its 1-based position in JA/A; 0.0 and POS 0
// when I > J or not stored.
double snldl_get_element(std::int32_t n, std::int32_t i, std::int32_t j, IndexSpan ia, IndexSpan ja,
                         ValueSpan a, std::int64_t& pos);
// Position of the first stored column number below 1 (rows in order), or 0.
std::int64_t snldl_find_bad_column(std::int32_t n, IndexSpan ia, IndexSpan ja);

// Upper-triangle sparse form of a dense symmetric D: 0, -1 (D not square),
// -2 (output arrays too short; nothing written). A zero diagonal element is
// not stored.
std::int32_t snldl_dense_to_sparse(const Array2<double>& d, std::span<std::int32_t> ia,
                                   std::span<std::int32_t> ja, std::span<double> a);
std::int64_t snldl_dense_nnz(const Array2<double>& d);

// Ascending sort of V(FIRST..LAST) (1-based positions of v).
void snldl_sort_int(std::int32_t first, std::int32_t last, std::span<std::int32_t> v);
void snldl_insertion_sort(std::int32_t first, std::int32_t last, std::span<std::int32_t> v);

// Printers. TITLE is printed first as a line of its own; FORMAT is one edit
// descriptor, the row format "(100" FORMAT ")" (default "(100F10.5)"); a row
// is one formatted write, up to 100 values per line.
// Vector: all values on one line, or one per line with `column`.
void snldl_print(std::int32_t n, ValueSpan v, OptText title = {}, OptText format = {},
                 std::optional<bool> column = std::nullopt);
// Indexed vector: V(LIST(i)) (V(i) without LIST), one per line.
void snldl_print_list(std::int32_t n, ValueSpan v, std::optional<IndexSpan> list,
                      OptText title = {}, OptText format = {});
// Dense: N rows of D(i, 1..cols).
void snldl_print(std::int32_t n, const Array2<double>& d, OptText title = {}, OptText format = {});
// Indexed dense: D(LIST(i), LIST(j)), j = 1..N (D(i, 1..N) without LIST).
void snldl_print_list(std::int32_t n, const Array2<double>& d, std::optional<IndexSpan> list,
                      OptText title = {}, OptText format = {});
// Square N x N array stored column-major.
void snldl_print_square(std::int32_t n, ValueSpan d, OptText title = {}, OptText format = {});
// M rows of NC values, element (i, j) at (j-1) * LDA + i-1.
void snldl_print(std::int32_t m, std::int32_t nc, ValueSpan d, std::int32_t lda, OptText title = {},
                 OptText format = {});
// Packed lower triangle by columns, printed as the full lower triangle.
void snldl_print_packed(std::int32_t n, ValueSpan p, OptText title = {}, OptText format = {});
// Sparse: element (i, j) is the value stored in row min(i, j) at column
// max(i, j), 0 when not stored.
void snldl_print(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a, OptText title = {},
                 OptText format = {});
// Indexed sparse through snldl_get_element.
void snldl_print_list(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a,
                      std::optional<IndexSpan> list, OptText title = {}, OptText format = {});
// Picture of the pattern restricted to LIST: "." not stored, "o" stored
// non-zero, "z" stored zero, each in a field of WIDTH (1..9, else 2).
void snldl_print_pattern(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a, IndexSpan list,
                         OptText title = {}, std::optional<std::int32_t> width = std::nullopt);

}  // namespace zav::snldl
