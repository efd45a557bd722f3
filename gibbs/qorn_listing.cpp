/*
 * Joins right-aligned text and number fields into fixed-column lines, writes them to standard
 * output, and ends a stopped run through one exit.
 */
#include "gibbs/qorn_listing.h"

#include <string>

#include "common/process/stop.h"

namespace zav::gibbs {

namespace {
void put(const std::string& text) {
  (void)fio::write_line(fio::kStdout, text);
}

// With stored = 25, a label of 20 characters gets 5 trailing blanks, so in a 50-column field it
// fills columns 26 to 45; stored = 0 leaves the label as it is.
std::string padded(std::string_view text, std::size_t stored) {
  std::string s(text);
  if (s.size() < stored) s.resize(stored, ' ');
  return s;
}
}  // namespace

void label_line(std::string_view text) {
  put(a_field(text, 60));
}

void label_int(std::string_view text, std::int64_t value) {
  // I11 has room for the widest 32-bit value, -2147483648.
  put(a_field(text, 60) + i_field(static_cast<std::int32_t>(value), 11));
}

void label_real(std::string_view text, double value) {
  put(a_field(text, 60) + f_field(value, 18, 8));
}

void text50(std::string_view text, std::size_t stored) {
  put(a_field(padded(text, stored), 50));
}

void text50_real(std::string_view text, double value, std::size_t stored) {
  put(a_field(padded(text, stored), 50) + f_field(value, 18, 8));
}

void count60(std::string_view text, std::int64_t value, std::size_t stored) {
  put(a_field(padded(text, stored), 60) + i_field(static_cast<std::int32_t>(value), 8));
}

void empty_line() {
  put("");
}

void qorn_stop(int code) {
  stop_run(code);
}

void qorn_terminates() {
  free_line(" ");
  free_line("QORN terminates.");
  qorn_stop(16);
}

}  // namespace zav::gibbs
