/*
 * Edits single values into text through the file layer's formats and writes listing lines to
 * standard output; line also advances the run's page count, uncounted does not.
 */
#include "common/listing/listing.h"

#include <cmath>

#include "common/fio/format.h"

namespace zav {

std::string i_field(std::int64_t v, int w) {
  return fio::format_text("(I" + std::to_string(w) + ")", v);
}

std::string g_field(double v, int w, int d) {
  return fio::format_text("(G" + std::to_string(w) + "." + std::to_string(d) + ")", v);
}

std::string f_field(double v, int w, int d) {
  return fio::format_text("(F" + std::to_string(w) + "." + std::to_string(d) + ")", v);
}

// With 9 digits the format is (G16.9), the seven extra places holding sign, point and exponent.
// The search for an exponent sign starts at the second character, so the minus of "-0.139+151" is
// passed over and the text becomes "-0.139E+151".
std::string value_text(double v, int digits) {
  if (std::isinf(v)) return v > 0 ? "+Infinity" : "-Infinity";
  std::string t = g_field(v, digits + 7, digits);
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  // A three-digit exponent has no letter in the field ("0.139+151"): a text
  // keeps it.
  if (t.find('E') == std::string::npos && t.find_first_of("+-", 1) != std::string::npos)
    t.insert(t.find_first_of("+-", 1), "E");
  return t;
}

// With w = 5, "AB" gets three leading blanks and "ABCDEFG" becomes "ABCDE".
std::string a_field(std::string_view text, int w) {
  const std::size_t n = static_cast<std::size_t>(w);
  if (text.size() >= n) return std::string(text.substr(0, n));
  return std::string(n - text.size(), ' ') + std::string(text);
}

std::string list_value(float v) {
  return fio::list_text(v);
}
std::string list_value(std::int64_t v) {
  return fio::list_text(v);
}

void Listing::line(std::string_view text) {
  uncounted(text);
  count(1);
}

void Listing::uncounted(std::string_view text) {
  (void)fio::write_line(fio::kStdout, text);
}

}  // namespace zav
