/*
 * Computes with and prints symmetric matrices of which only the upper triangle is stored, by rows,
 * with 1-based pointers and columns. The numeric routines walk the stored entries through two
 * shared visitors, or look up single elements, and count an off-diagonal entry for both of its
 * mirror positions. Size checks that fail end the whole run instead of returning a status; the
 * dense conversion returns a status instead. The print routines all write a title line first, then
 * rows built with a common format, to standard output.
 */
#include "sparse/snldl/matrix/matrix_utils.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/fio/format.h"
#include "common/fio/units.h"
#include "common/process/stop.h"
#include "common/run/run_services.h"

namespace zav::snldl {

namespace {

// The utilities' size-mismatch stop: the message, then exit 16.
[[noreturn]] void utility_error_stop(std::string_view message) {
  screen_line(message);
  stop_run(16);
}

// A missing, zero, negative or unit step becomes 1, so the divisions and remainders by the step in
// the callers never meet zero.
std::int32_t step_of(std::optional<std::int32_t> step) {
  return step && *step >= 2 ? *step : 1;
}

std::string trim_right(std::string_view s) {
  const auto e = s.find_last_not_of(' ');
  return std::string(e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1));
}

// Wraps one edit descriptor in a repeat count, F8.3 becoming (100F8.3), so that up to 100 values
// share a line.
std::string row_format(OptText format) {
  if (!format) return "(100F10.5)";
  const auto b = format->find_first_not_of(' ');
  const std::string f = b == std::string_view::npos ? std::string() : trim_right(format->substr(b));
  return ("(100" + f + ")").substr(0, 32);
}

// Without a title an empty line is still written, so the output has the same number of lines
// either way.
void print_title(OptText title) {
  fio::write_line(fio::kStdout, title ? trim_right(*title) : "");
}

void print_row(const std::string& fmt, const std::vector<double>& row) {
  fio::write_formatted(fio::kStdout, fmt, row);
}

// Visits entries in storage order with 1-based row and column. A row whose two pointers are equal
// gives no visit.
template <class Visit>
void for_entries(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a, Visit visit) {
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int64_t k = ia[i - 1]; k < ia[i]; ++k) visit(i, ja[k - 1], a[k - 1]);
}

// Rows r = first, first + step, ..; a column counts when in range on the step.
template <class Visit>
void for_subset(IndexSpan ia, IndexSpan ja, ValueSpan a, std::int32_t row_first,
                std::int32_t col_first, std::int32_t row_last, std::int32_t col_last,
                std::int32_t step, Visit visit) {
  // Counts the rows on the step, in 64 bits: rows 2 to 7 with step 3 give (7 - 2 + 3) / 3 = 2,
  // namely 2 and 5. A last row before the first gives no rows.
  const std::int64_t rows = (static_cast<std::int64_t>(row_last) - row_first + step) / step;
  for (std::int64_t k = 0; k < rows; ++k) {
    const std::int32_t r = static_cast<std::int32_t>(row_first + k * step);
    for (std::int64_t q = ia[r - 1]; q < ia[r]; ++q) {
      const std::int32_t j = ja[q - 1];
      if (j >= col_first && j <= col_last && (j - col_first) % step == 0) visit(r, j, a[q - 1]);
    }
  }
}

}  // namespace

std::vector<double> snldl_matmul(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a,
                                 ValueSpan x) {
  if (static_cast<std::int64_t>(x.size()) != n)
    utility_error_stop("ERROR: snldl_matmul() size mismatch");
  std::vector<double> y(static_cast<std::size_t>(n), 0.0);
  for_entries(n, ia, ja, a, [&](std::int32_t i, std::int32_t j, double v) {
    // A stored off-diagonal entry feeds both rows, as its mirror is not stored. With entries (1,1)
    // = 2, (1,2) = 3, (2,2) = 4 and x = (1, 1), the result is (5, 7). The diagonal must be added
    // only once.
    if (j != i) {
      y[i - 1] += v * x[j - 1];
      y[j - 1] += v * x[i - 1];
    } else {
      y[i - 1] += v * x[i - 1];
    }
  });
  return y;
}

double snldl_quadform(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a, ValueSpan x) {
  if (static_cast<std::int64_t>(x.size()) != n)
    utility_error_stop("ERROR: snldl_quadform() size mismatch");
  double s = 0.0;
  for_entries(n, ia, ja, a, [&](std::int32_t i, std::int32_t j, double v) {
    // The mirror entry gives the same product, hence the factor 2. For the matrix 2, 3, 4 (upper
    // triangle by rows) and x = (1, 2) the sum is 2 + 12 + 16 = 30.
    s += j == i ? v * x[i - 1] * x[i - 1] : v * x[i - 1] * 2.0 * x[j - 1];
  });
  return s;
}

double snldl_bilinear(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a, ValueSpan x,
                      ValueSpan y) {
  if (static_cast<std::int64_t>(x.size()) != n || static_cast<std::int64_t>(y.size()) != n)
    utility_error_stop("ERROR: snldl_bilinear() size mismatch");
  double s = 0.0;
  for_entries(n, ia, ja, a, [&](std::int32_t i, std::int32_t j, double v) {
    // The two mirror positions give different products here, so both are summed. With y equal to x
    // this reduces to the quadratic form.
    s += j == i ? v * x[i - 1] * y[i - 1] : v * (y[j - 1] * x[i - 1] + x[j - 1] * y[i - 1]);
  });
  return s;
}

double snldl_quadform_subset(std::int32_t, IndexSpan ia, IndexSpan ja, ValueSpan a, ValueSpan x,
                             std::int32_t row_first, std::int32_t col_first, std::int32_t row_last,
                             std::int32_t col_last, std::optional<std::int32_t> step_opt) {
  const std::int32_t step = step_of(step_opt);
  // The row span must be a whole number of steps: rows 2 to 7 pass with step 3 and stop the run
  // with step 4. The vector is indexed by full matrix numbers, so it must reach the largest row
  // and column visited.
  if ((row_last - row_first + 1) % step > 0)
    utility_error_stop("ERROR: snldl_quadform_subset() size mismatch");
  double s = 0.0;
  for_subset(ia, ja, a, row_first, col_first, row_last, col_last, step,
             [&](std::int32_t r, std::int32_t j, double v) {
               s += j == r ? x[r - 1] * x[r - 1] * v : x[r - 1] * 2.0 * v * x[j - 1];
             });
  return s;
}

double snldl_bilinear_subset(std::int32_t, IndexSpan ia, IndexSpan ja, ValueSpan a, ValueSpan x,
                             ValueSpan y, std::int32_t row_first, std::int32_t col_first,
                             std::int32_t row_last, std::int32_t col_last,
                             std::optional<std::int32_t> step_opt) {
  const std::int32_t step = step_of(step_opt);
  if ((row_last - row_first + 1) % step > 0 || (col_last - col_first + 1) % step > 0 ||
      static_cast<std::int64_t>(x.size()) != row_last - row_first + 1 ||
      static_cast<std::int64_t>(y.size()) != col_last - col_first + 1)
    utility_error_stop("ERROR: snldl_bilinear_subset() size mismatch");
  double s = 0.0;
  for_subset(ia, ja, a, row_first, col_first, row_last, col_last, step,
             [&](std::int32_t r, std::int32_t j, double v) {
               s += j == r ? v * x[r - 1] * y[r - 1]
                           : v * (x[r - 1] * y[j - 1] + y[r - 1] * x[j - 1]);
             });
  return s;
}

// Scans row i from its start, so columns need not be sorted and the first of any duplicates wins.
// The position is 1-based and 0 when nothing is stored, which tells a stored zero from a missing
// entry. A pair below the diagonal returns 0 without a search, so callers order the pair first.
double snldl_get_element(std::int32_t, std::int32_t i, std::int32_t j, IndexSpan ia, IndexSpan ja,
                         ValueSpan a, std::int64_t& pos) {
  pos = 0;
  if (i > j) return 0.0;
  for (std::int64_t k = ia[i - 1]; k < ia[i]; ++k)
    if (ja[k - 1] == j) {
      pos = k;
      return a[k - 1];
    }
  return 0.0;
}

// Sums the products of the symmetric matrix in IA/JA with a block of the one in IB/JB, element by
// element. Index i maps to row row_first + step * (i - 1) of the second matrix: with first row 4
// and step 2, i = 3 means row 8. Elements that are not stored there count as 0, and each lookup
// scans part of a row.
double snldl_trace_ac(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan c, std::int32_t,
                      IndexSpan ib, IndexSpan jb, ValueSpan b, std::int32_t row_first,
                      std::int32_t col_first, std::int32_t row_last, std::int32_t col_last,
                      std::optional<std::int32_t> step_opt) {
  const std::int32_t step = step_of(step_opt);
  // The spans must equal n steps exactly, for example rows 4 to 9 for n = 3 and step 2.
  if (row_last - row_first + 1 != static_cast<std::int64_t>(n) * step ||
      col_last - col_first + 1 != static_cast<std::int64_t>(n) * step)
    utility_error_stop("ERROR: snldl_trace_ac() size mismatch");
  auto bval = [&](std::int32_t p, std::int32_t q) {
    std::int64_t pos = 0;
    return snldl_get_element(0, std::min(p, q), std::max(p, q), ib, jb, b, pos);
  };
  double t = 0.0;
  for_entries(n, ia, ja, c, [&](std::int32_t i, std::int32_t m, double v) {
    t += v * bval(row_first + step * (i - 1), col_first + step * (m - 1));
    // The block may lie off the diagonal and need not be symmetric itself, so the mirrored
    // position needs its own lookup rather than a doubling.
    if (m != i) t += v * bval(row_first + step * (m - 1), col_first + step * (i - 1));
  });
  return t;
}

// Sums diagonal elements only, first to last on the step: 3 to 8 with step 2 takes 3, 5 and 7. A
// diagonal that is not stored adds 0.
double snldl_trace_ac(std::int32_t, IndexSpan ia, IndexSpan ja, ValueSpan a, std::int32_t first,
                      std::int32_t last, std::optional<std::int32_t> step_opt) {
  const std::int32_t step = step_of(step_opt);
  if ((last - first + 1) % step > 0) utility_error_stop("ERROR: snldl_trace_ac() size mismatch");
  double t = 0.0;
  const std::int64_t count = (static_cast<std::int64_t>(last) - first + step) / step;
  for (std::int64_t k = 0; k < count; ++k) {
    const std::int32_t c = static_cast<std::int32_t>(first + k * step);
    std::int64_t pos = 0;
    t += snldl_get_element(0, c, c, ia, ja, a, pos);
  }
  return t;
}

// Returns the 1-based position of the first column number below 1, or 0 when there is none.
// Columns above n are not reported.
std::int64_t snldl_find_bad_column(std::int32_t n, IndexSpan ia, IndexSpan ja) {
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int64_t k = ia[i - 1]; k < ia[i]; ++k)
      if (ja[k - 1] < 1) return k;
  return 0;
}

std::int64_t snldl_dense_nnz(const Array2<double>& d) {
  std::int64_t count = 0;
  // Only the diagonal and the part below it are read, whatever the upper part holds.
  for (std::int64_t j = 1; j <= d.cols(); ++j)
    for (std::int64_t i = j; i <= d.rows(); ++i)
      if (!(d(i, j) == 0.0)) ++count;  // a NaN counts as non-zero
  return count;
}

// Walks down column j of the lower triangle, which by symmetry is row j of the upper one, so the
// columns come out ascending. Both shape and array lengths are checked before anything is written.
std::int32_t snldl_dense_to_sparse(const Array2<double>& d, std::span<std::int32_t> ia,
                                   std::span<std::int32_t> ja, std::span<double> a) {
  if (d.rows() != d.cols()) return -1;
  const std::int64_t n = d.rows();
  const std::int64_t nnz = snldl_dense_nnz(d);
  if (static_cast<std::int64_t>(ia.size()) <= n || static_cast<std::int64_t>(ja.size()) < nnz ||
      static_cast<std::int64_t>(a.size()) < nnz)
    return -2;
  std::fill(ia.begin(), ia.begin() + n + 1, 0);
  std::fill(ja.begin(), ja.begin() + nnz, 0);
  std::fill(a.begin(), a.begin() + nnz, 0.0);
  ia[0] = 1;
  std::int64_t t = 1;
  for (std::int64_t j = 1; j <= n; ++j) {
    for (std::int64_t i = j; i <= n; ++i)
      if (!(d(i, j) == 0.0)) {
        ja[t - 1] = static_cast<std::int32_t>(i);
        a[t - 1] = d(i, j);
        ++t;
      }
    // The next free position closes row j and opens row j + 1, so a row without non-zeros gets two
    // equal pointers.
    ia[j] = static_cast<std::int32_t>(t);
  }
  return 0;
}

// Sorts the 1-based, inclusive range ascending in place; a range of one element or none is left
// alone.
void snldl_insertion_sort(std::int32_t first, std::int32_t last, std::span<std::int32_t> v) {
  for (std::int32_t i = first + 1; i <= last; ++i) {
    const std::int32_t x = v[i - 1];
    std::int32_t k = i - 1;
    while (k >= first && v[k - 1] > x) {
      v[k] = v[k - 1];
      --k;
    }
    v[k] = x;
  }
}

// Quicksort that leaves parts of up to 11 elements unsorted and finishes them with one insertion
// pass at the end.
void snldl_sort_int(std::int32_t first, std::int32_t last, std::span<std::int32_t> v) {
  constexpr std::int32_t kShort = 10;
  if (last - first > kShort) {
    std::vector<std::pair<std::int32_t, std::int32_t>> stack;
    stack.reserve(64);
    std::int32_t lo = first, hi = last;
    for (;;) {
      // The pivot is a value taken from the range itself, so both scans stop inside it without a
      // bounds test.
      const std::int32_t pivot = v[(lo + hi) / 2 - 1];
      std::int32_t i = lo, j = hi;
      for (;;) {
        while (v[i - 1] < pivot) ++i;
        while (v[j - 1] > pivot) --j;
        // Elements equal to the pivot are swapped too. If the scans meet on one position, it holds
        // the pivot value in its final place and both parts leave it out; if they cross, the parts
        // adjoin.
        if (i < j) {
          std::swap(v[i - 1], v[j - 1]);
          ++i;
          --j;
        } else {
          break;
        }
      }
      // Parts lo..i-1 and j+1..hi; the larger waits, the smaller goes on.
      std::int32_t alo = lo, ahi = i - 1, blo = j + 1, bhi = hi;
      if (ahi - alo > bhi - blo) {
        std::swap(alo, blo);
        std::swap(ahi, bhi);
      }
      // Going on with the smaller part, at most half the range, keeps the number of waiting parts
      // logarithmic in the length.
      if (bhi - blo > kShort) stack.emplace_back(blo, bhi);
      if (ahi - alo > kShort) {
        lo = alo;
        hi = ahi;
      } else if (!stack.empty()) {
        std::tie(lo, hi) = stack.back();
        stack.pop_back();
      } else {
        break;
      }
    }
  }
  // The parts are already in order relative to each other, so no element moves more than 10 places
  // here. Short ranges are sorted entirely by this call.
  snldl_insertion_sort(first, last, v);
}

void snldl_print(std::int32_t n, ValueSpan v, OptText title, OptText format,
                 std::optional<bool> column) {
  print_title(title);
  const std::string fmt = row_format(format);
  if (n < 1) return;
  if (column && *column) {
    for (std::int32_t i = 0; i < n; ++i) print_row(fmt, {v[i]});
    return;
  }
  std::string line;
  // Each value is formatted on its own and appended, so the whole vector stays on one line even
  // beyond the repeat count of the format.
  for (std::int32_t i = 0; i < n; ++i) line += fio::format_text(fmt, v[i]);
  fio::write_line(fio::kStdout, line);
}

void snldl_print_list(std::int32_t n, ValueSpan v, std::optional<IndexSpan> list, OptText title,
                      OptText format) {
  print_title(title);
  const std::string fmt = row_format(format);
  // List entries are 1-based positions in the vector; without a list the first n values are
  // printed.
  for (std::int32_t i = 0; i < n; ++i) print_row(fmt, {v[(list ? (*list)[i] : i + 1) - 1]});
}

void snldl_print(std::int32_t n, const Array2<double>& d, OptText title, OptText format) {
  print_title(title);
  const std::string fmt = row_format(format);
  for (std::int32_t i = 1; i <= n; ++i) {
    std::vector<double> row;
    for (std::int64_t j = 1; j <= d.cols(); ++j) row.push_back(d(i, j));
    print_row(fmt, row);
  }
}

void snldl_print_list(std::int32_t n, const Array2<double>& d, std::optional<IndexSpan> list,
                      OptText title, OptText format) {
  print_title(title);
  const std::string fmt = row_format(format);
  auto at = [&](std::int32_t k) { return list ? (*list)[k - 1] : k; };
  for (std::int32_t i = 1; i <= n; ++i) {
    std::vector<double> row;
    // Rows and columns are both picked through the list, giving an n by n submatrix in list order.
    for (std::int32_t j = 1; j <= n; ++j) row.push_back(list ? d(at(i), at(j)) : d(i, j));
    print_row(fmt, row);
  }
}

void snldl_print_square(std::int32_t n, ValueSpan d, OptText title, OptText format) {
  snldl_print(n, n, d, n, title, format);
}

void snldl_print(std::int32_t m, std::int32_t nc, ValueSpan d, std::int32_t lda, OptText title,
                 OptText format) {
  print_title(title);
  const std::string fmt = row_format(format);
  for (std::int64_t i = 1; i <= m; ++i) {
    std::vector<double> row;
    // Storage is by columns with lda values from one column to the next: with lda = 4, row 2 of
    // column 3 is at offset 2 * 4 + 1 = 9.
    for (std::int64_t j = 1; j <= nc; ++j) row.push_back(d[(j - 1) * lda + i - 1]);
    print_row(fmt, row);
  }
}

// Unpacks a lower triangle stored by columns. For n = 3 offsets 0 to 2 hold column 1, 3 and 4
// column 2, and 5 the last diagonal element. Positions above the diagonal print as 0.
void snldl_print_packed(std::int32_t n, ValueSpan p, OptText title, OptText format) {
  print_title(title);
  const std::string fmt = row_format(format);
  Array2<double> t(n, n, 0.0);
  std::int64_t k = 0;
  for (std::int32_t c = 1; c <= n; ++c)
    for (std::int32_t r = c; r <= n; ++r) t(r, c) = p[k++];
  for (std::int32_t r = 1; r <= n; ++r) {
    std::vector<double> row;
    for (std::int32_t c = 1; c <= n; ++c) row.push_back(t(r, c));
    print_row(fmt, row);
  }
}

void snldl_print(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a, OptText title,
                 OptText format) {
  print_title(title);
  const std::string fmt = row_format(format);
  for (std::int32_t i = 1; i <= n; ++i) {
    std::vector<double> row(static_cast<std::size_t>(n), 0.0);
    for (std::int32_t j = 1; j <= n; ++j) {
      // Both halves are printed from the stored one by ordering the pair first; an element that is
      // not stored keeps the 0 from the row's start.
      const std::int32_t r = std::min(i, j), c = std::max(i, j);
      for (std::int64_t k = ia[r - 1]; k < ia[r]; ++k)
        if (ja[k - 1] == c) {
          row[j - 1] = a[k - 1];
          break;
        }
    }
    print_row(fmt, row);
  }
}

void snldl_print_list(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a,
                      std::optional<IndexSpan> list, OptText title, OptText format) {
  print_title(title);
  const std::string fmt = row_format(format);
  auto at = [&](std::int32_t k) { return list ? (*list)[k - 1] : k; };
  for (std::int32_t i = 1; i <= n; ++i) {
    std::vector<double> row;
    for (std::int32_t j = 1; j <= n; ++j) {
      std::int64_t pos = 0;
      row.push_back(
          snldl_get_element(n, std::min(at(i), at(j)), std::max(at(i), at(j)), ia, ja, a, pos));
    }
    print_row(fmt, row);
  }
}

void snldl_print_pattern(std::int32_t n, IndexSpan ia, IndexSpan ja, ValueSpan a, IndexSpan list,
                         OptText title, std::optional<std::int32_t> width) {
  print_title(title);
  // A width outside 1 to 9 falls back to 2, which also keeps the blank count w - 1 from going
  // negative.
  const std::int32_t w = width && *width >= 1 && *width <= 9 ? *width : 2;
  for (std::int32_t i = 1; i <= n; ++i) {
    std::string line;
    for (std::int32_t j = 1; j <= n; ++j) {
      std::int64_t pos = 0;
      const std::int32_t p = list[i - 1], q = list[j - 1];
      const double v = snldl_get_element(n, std::min(p, q), std::max(p, q), ia, ja, a, pos);
      // A dot means not stored, decided by the position and not by the value, so a stored zero
      // shows as z. A NaN compares unequal to zero and shows as o.
      line += std::string(static_cast<std::size_t>(w - 1), ' ') + (pos == 0   ? '.'
                                                                   : v != 0.0 ? 'o'
                                                                              : 'z');
    }
    fio::write_line(fio::kStdout, line);
  }
}

}  // namespace zav::snldl
