/*
 * Prints lines of the run's listing to standard output and formats numbers as Fortran edit
 * descriptors lay them out. Each printing function ends one line and raises run.line_count by one,
 * and page_check compares that count with a limit to decide when BANNER is called. The formatters
 * return strings and touch no shared state. ListingRow builds a line by column and sends it out
 * with print.
 */
#include "prep/data/listing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zav::prep::data {

// The length goes in through %.*s because a string_view need not end in a null character.
void listing_line(RunContext& run, std::string_view text) {
  std::printf(" %.*s\n", static_cast<int>(text.size()), text.data());
  ++run.line_count;
}

void listing_line(RunContext& run, std::string_view text, std::int64_t n) {
  std::printf(" %.*s%12lld\n", static_cast<int>(text.size()), text.data(),
              static_cast<long long>(n));
  ++run.line_count;
}

void listing_values(RunContext& run, std::string_view text, const std::int32_t* v,
                    std::int64_t n) {
  std::printf(" %.*s", static_cast<int>(text.size()), text.data());
  for (std::int64_t i = 0; i < n; ++i) std::printf("%12d", v[i]);
  std::printf("\n");
  ++run.line_count;
}

void listing_values(RunContext& run, std::string_view text, const float* v, std::int64_t n) {
  std::printf(" %.*s", static_cast<int>(text.size()), text.data());
  for (std::int64_t i = 0; i < n; ++i) std::printf(" %s", free_form_real4(v[i]).c_str());
  std::printf("\n");
  ++run.line_count;
}

void page_check(RunContext& run, std::int32_t limit) {
  if (run.line_count > limit) BANNER(run);
}

// Right-justified in w columns. A number that does not fit gives w asterisks: -12 in width 5 is "
// -12", 12345 in width 4 is "****".
std::string fortran_I(std::int64_t v, int w) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// Values whose rounded form has 0 to d digits before the point are printed fixed, others with an
// exponent. 12.345 with w=12, d=5 has k=2, so 3 decimals, giving "  12.345    ".
std::string fortran_G(double x, int w, int d) {
  const std::string stars(static_cast<std::size_t>(w), '*');
  if (!std::isfinite(x)) {
    std::string t = std::isnan(x) ? "NaN" : (x < 0 ? "-Infinity" : "Infinity");
    if (static_cast<int>(t.size()) > w) t = std::isnan(x) ? "NaN" : (x < 0 ? "-Inf" : "Inf");
    if (static_cast<int>(t.size()) > w) return stars;
    return std::string(static_cast<std::size_t>(w) - t.size(), ' ') + t;
  }
  // Decimal exponent of the value rounded to d significant digits.
  char buf[64];
  // The exponent is taken after rounding: 9.996 with d=3 prints as 1.00e+01, so k is 2 and the
  // result is 10.0, not 10.00.
  std::snprintf(buf, sizeof buf, "%.*e", d - 1, x);
  const int e10 = std::atoi(std::strchr(buf, 'e') + 1);
  const int k = e10 + 1;  // digits before the decimal point
  std::string out;
  if (x == 0.0 || (k >= 0 && k <= d)) {
    const int decimals = x == 0.0 ? d - 1 : d - k;
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    std::string f = buf;
    if (f.rfind("0.", 0) == 0 && w - 4 < static_cast<int>(f.size())) f.erase(0, 1);
    if (f.rfind("-0.", 0) == 0 && w - 4 < static_cast<int>(f.size())) f.erase(1, 1);
    if (static_cast<int>(f.size()) > w - 4) return stars;
    // Four blanks stand where the exponent would be, so fixed and exponent forms line up in a
    // column.
    out = std::string(static_cast<std::size_t>(w - 4) - f.size(), ' ') + f + "    ";
  } else {
    // 0.ddd...E+ee with the mantissa's digits from the rounded value.
    std::string digits;
    for (const char* p = buf; *p != 'e'; ++p)
      if (*p >= '0' && *p <= '9') digits.push_back(*p);
    const int ex = e10 + 1;
    char exp[16];
    if (std::abs(ex) <= 99) {
      std::snprintf(exp, sizeof exp, "E%c%02d", ex < 0 ? '-' : '+', std::abs(ex));
    } else {
      // A three-digit exponent drops the E, which keeps the exponent four characters wide.
      std::snprintf(exp, sizeof exp, "%c%03d", ex < 0 ? '-' : '+', std::abs(ex));
    }
    std::string m = std::string(x < 0 ? "-" : "") + "0." + digits + exp;
    if (static_cast<int>(m.size()) > w && m.rfind("0.", x < 0 ? 1 : 0) != std::string::npos)
      m.erase(x < 0 ? 1 : 0, 1);  // the optional leading zero goes first
    if (static_cast<int>(m.size()) > w) return stars;
    out = std::string(static_cast<std::size_t>(w) - m.size(), ' ') + m;
  }
  return out;
}

// Nine significant digits tell any two float values apart. 12.5 has k=2 and prints as 12.5000000.
std::string free_form_real4(float x) {
  const double v = x;
  char buf[48];
  const double a = std::fabs(v);
  if (v == 0.0 || (a >= 0.1 && a < 1e9)) {
    // Fixed form with 9 significant digits.
    int k = v == 0.0 ? 1 : static_cast<int>(std::floor(std::log10(a))) + 1;
    if (k < 0) k = 0;
    std::snprintf(buf, sizeof buf, "%.*f", 9 - k, v);
  } else {
    std::snprintf(buf, sizeof buf, "%.8E", v);
  }
  return buf;
}

// Columns count from 1, and col must be at least 1. The row grows with blanks as needed, and text
// already in those columns is overwritten.
ListingRow& ListingRow::at(int col, std::string_view text) {
  const std::size_t start = static_cast<std::size_t>(col - 1);
  if (s_.size() < start + text.size()) s_.resize(start + text.size(), ' ');
  s_.replace(start, text.size(), text);
  return *this;
}

// Right-justifies the text in w columns; longer text keeps its first w characters.
ListingRow& ListingRow::text_field(int col, int w, std::string_view text) {
  const std::size_t n = static_cast<std::size_t>(w);
  if (text.size() >= n) return at(col, text.substr(0, n));
  return at(col, std::string(n - text.size(), ' ') + std::string(text));
}

void ListingRow::print(RunContext& run) const {
  std::printf("%s\n", s_.c_str());
  ++run.line_count;
}

}  // namespace zav::prep::data
