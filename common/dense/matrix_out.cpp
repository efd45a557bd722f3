/*
 * Prints a square matrix one row at a time with a caller-supplied or default format. The title
 * goes out first, then the format is compiled once and reused for each row. Packed input is
 * expanded to full storage and takes the same path. Each compile or write status goes through one
 * check that ends the run on failure, so the public members return nothing.
 */
#include "common/dense/matrix_out.h"

#include <string>
#include <vector>

#include "common/dense/storage.h"
#include "common/fio/format.h"
#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/memory/array1.h"
#include "common/process/stop.h"

namespace zav::dense {

namespace {

constexpr std::size_t format_buffer_length = 40;

[[noreturn]] void format_failure(const std::string& buffer, const fio::IoStatus& st) {
  fio::write_list(fio::kStdout, "MATRIX_OUT: format ", buffer);
  fio::write_list(fio::kStdout, "cannot be used for real values: ", st.message);
  stop_run(16);
}

[[noreturn]] void write_failure(int unit, const fio::IoStatus& st) {
  fio::write_list(fio::kStdout, "MATRIX_OUT: cannot write on unit ", std::int32_t{unit});
  fio::write_list(fio::kStdout, st.message);
  stop_run(16);
}

// Format errors are separated first because they call for showing the format text; other failures
// name the unit instead.
void check(int unit, const std::string& buffer, const fio::IoStatus& st) {
  if (st.code == fio::kFormatError) format_failure(buffer, st);
  if (!st.ok()) write_failure(unit, st);
}

template <class T>
void print(MatRef<const T> a, std::optional<std::string_view> title,
           std::optional<std::string_view> format, std::optional<std::int32_t> unit_arg) {
  const int unit = unit_arg.value_or(fio::kStdout);
  std::string buffer(format ? *format : std::string_view("(10g12.4/)"));
  // One resize both cuts and pads: the 10 characters of the default gain 30 blanks, while a text
  // of 50 loses its last 10.
  buffer.resize(format_buffer_length, ' ');
  if (title) {
    const fio::IoStatus st =
        unit_arg ? fio::write_line(unit, *title) : fio::write_list(unit, *title);
    check(unit, buffer, st);
  }
  fio::IoStatus st;
  // Compiled even when the matrix has no rows, so an unusable format ends the run there too, after
  // the title has been printed.
  const fio::Format f = fio::Format::compile(buffer, st);
  check(unit, buffer, st);
  const std::int64_t n = a.rows();
  std::vector<T> row(static_cast<std::size_t>(n));
  for (std::int64_t i = 1; i <= n; ++i) {
    // The elements of a row are apart in column-major storage, so they are gathered here. Columns
    // beyond n are not printed.
    for (std::int64_t j = 1; j <= n; ++j) row[static_cast<std::size_t>(j - 1)] = a(i, j);
    check(unit, buffer, fio::write_formatted(unit, f, row));
  }
}

template <class T>
void print_packed(VecRef<const T> ap, std::optional<std::string_view> title,
                  std::optional<std::string_view> format, std::optional<std::int32_t> unit) {
  // The order is recovered from the packed length: 6 elements make a 3 x 3 matrix.
  const std::int64_t n = packed_order(ap.size());
  Array2<T> w(n, n);
  detail::sym_unpack<T>(ap, w);
  print<T>(w, title, format, unit);
}

}  // namespace

void MATRIX_OUT_S(MatRef<const float> a, std::optional<std::string_view> title,
                  std::optional<std::string_view> format, std::optional<std::int32_t> unit) {
  print(a, title, format, unit);
}
void MATRIX_OUT_D(MatRef<const double> a, std::optional<std::string_view> title,
                  std::optional<std::string_view> format, std::optional<std::int32_t> unit) {
  print(a, title, format, unit);
}
void MATRIX_OUT_SP(VecRef<const float> a, std::optional<std::string_view> title,
                   std::optional<std::string_view> format, std::optional<std::int32_t> unit) {
  print_packed(a, title, format, unit);
}
void MATRIX_OUT_DP(VecRef<const double> a, std::optional<std::string_view> title,
                   std::optional<std::string_view> format, std::optional<std::int32_t> unit) {
  print_packed(a, title, format, unit);
}

}  // namespace zav::dense
