#include "common/dense/matrix_out.h"

#include <iostream>
#include <string>
#include <vector>

#include "common/array1.h"
#include "common/dense/fortran_format.h"
#include "common/dense/storage.h"
#include "common/stop.h"

namespace zav::dense {

namespace {

constexpr std::size_t format_buffer_length = 40;

fmt::Format row_format(std::optional<std::string_view> format) {
  std::string buffer(format ? *format : std::string_view("(10g12.4/)"));
  buffer.resize(format_buffer_length, ' ');
  std::string error;
  std::optional<fmt::Format> f = fmt::Format::parse(buffer, &error);
  if (!f) {
    fmt::ListLine().text("MATRIX_OUT: format ").text(buffer).write(std::cout);
    fmt::ListLine().text("cannot be used for real values: ").text(error).write(std::cout);
    stop_run(16);
  }
  return *f;
}

template <class T>
void print(MatRef<const T> a, std::optional<std::string_view> title, std::optional<std::string_view> format,
           std::ostream* unit) {
  std::ostream& out = unit != nullptr ? *unit : std::cout;
  if (title) {
    if (unit != nullptr) {
      out << *title << '\n';
    } else {
      fmt::ListLine().text(*title).write(out);
    }
  }
  const fmt::Format f = row_format(format);
  const std::int64_t n = a.rows();
  std::vector<double> row(static_cast<std::size_t>(n));
  for (std::int64_t i = 1; i <= n; ++i) {
    for (std::int64_t j = 1; j <= n; ++j) row[static_cast<std::size_t>(j - 1)] = static_cast<double>(a(i, j));
    f.write(out, row);
  }
}

template <class T>
void print_packed(VecRef<const T> ap, std::optional<std::string_view> title, std::optional<std::string_view> format,
                  std::ostream* unit) {
  const std::int64_t n = packed_order(ap.size());
  Array2<T> w(n, n);
  detail::sym_unpack<T>(ap, w);
  print<T>(w, title, format, unit);
}

}  // namespace

void MATRIX_OUT_S(MatRef<const float> a, std::optional<std::string_view> title,
                  std::optional<std::string_view> format, std::ostream* unit) {
  print(a, title, format, unit);
}
void MATRIX_OUT_D(MatRef<const double> a, std::optional<std::string_view> title,
                  std::optional<std::string_view> format, std::ostream* unit) {
  print(a, title, format, unit);
}
void MATRIX_OUT_SP(VecRef<const float> a, std::optional<std::string_view> title,
                   std::optional<std::string_view> format, std::ostream* unit) {
  print_packed(a, title, format, unit);
}
void MATRIX_OUT_DP(VecRef<const double> a, std::optional<std::string_view> title,
                   std::optional<std::string_view> format, std::ostream* unit) {
  print_packed(a, title, format, unit);
}

}  // namespace zav::dense
