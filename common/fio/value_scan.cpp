/*
 * Parses one isolated piece of text into an integer, a floating-point number or a logical. Both
 * real entry points send their text through one normaliser, which rewrites Fortran spellings into
 * a plain decimal string, and then through std::from_chars at the width of the target. Infinities
 * and NaN leave that path early and are stored directly. The scratch strings for reals are
 * thread_local, so concurrent readers do not share them and their capacity is reused from call to
 * call.
 */
#include "common/fio/value_scan.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace zav::fio::detail {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Case is folded in a alone, so b must already be lower case.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

void store(void* target, int size, double v) {
  if (size == 4) {
    *static_cast<float*>(target) = static_cast<float>(v);
  } else {
    *static_cast<double*>(target) = v;
  }
}

// T is the target's own type, so a float is rounded straight from the decimal text; going through
// double would round twice. from_chars accepts no leading plus sign and no D exponent, so the text
// has to be normalised first. The target is written only on success.
template <class T>
bool convert_to(const char* b, const char* e, void* target) {
  T v = 0;
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range: infinity, zero or a subnormal, as strtof/strtod give them.
    const std::string text(b, e);
    if constexpr (sizeof(T) == 4) {
      v = std::strtof(text.c_str(), nullptr);
    } else {
      v = std::strtod(text.c_str(), nullptr);
    }
  } else if (r.ec != std::errc() || r.ptr != e) {
    return false;
  }
  *static_cast<T*>(target) = v;
  return true;
}

// Converts a normalised decimal text ([-]digits[.digits][e[-]digits]).
bool convert(const char* b, const char* e, void* target, int size) {
  return size == 4 ? convert_to<float>(b, e, target) : convert_to<double>(b, e, target);
}

// Splits a real constant into sign, mantissa and exponent and writes the
// normalised form into out. `implied` >= 0 inserts a point that many digits
// from the right when the mantissa has none; `scale` applies without an
// exponent. Returns false when the text is not a real constant.
bool normalise(std::string_view s, int implied, int scale, std::string& out, bool& special,
               double& special_value) {
  special = false;
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  const std::string_view rest = s.substr(i);
  if (!rest.empty() && !is_digit(rest[0]) && rest[0] != '.') {
    if (iequal(rest, "inf") || iequal(rest, "infinity")) {
      special = true;
      special_value =
          neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      return true;
    }
    // A NaN may carry any text between parentheses, as in nan(12), and its sign is dropped.
    if (iequal(rest.substr(0, 3), "nan") &&
        (rest.size() == 3 || (rest[3] == '(' && rest.back() == ')'))) {
      special = true;
      special_value = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    return false;
  }
  std::string digits;
  int point = -1;  // digits before the point
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (is_digit(c)) {
      digits.push_back(c);
    } else if (c == '.' && point < 0) {
      point = static_cast<int>(digits.size());
    } else {
      // A second point also ends the mantissa here and is then refused as the start of an
      // exponent, so 1.2.3 fails.
      break;
    }
  }
  if (digits.empty()) return false;
  long long ex = 0;
  bool has_exp = false;
  if (i < s.size()) {
    char c = s[i];
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
      ++i;
      if (i >= s.size()) return false;
      c = s[i];
    } else if (c != '+' && c != '-') {
      return false;
    }
    // After an exponent letter c is the character that follows it; without a letter c is already
    // the sign. Thus 1.5E+3 and 1.5+3 both give 1500.
    bool eneg = false;
    if (c == '+' || c == '-') {
      eneg = c == '-';
      ++i;
    }
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) return false;
      // Growth stops once ex reaches 100000, so a long exponent cannot overflow, while the
      // remaining characters are still checked to be digits.
      if (ex < 100000) ex = ex * 10 + (s[i] - '0');
    }
    if (eneg) ex = -ex;
    has_exp = true;
  }
  // Implied decimals count even when an exponent is given, the scale factor only when none is.
  // With implied 2 and scale 1, 12345 becomes 12345e-3, that is 12.345, while 123E1 becomes
  // 123e-1, that is 12.3.
  if (point < 0) {
    if (implied > 0) {
      // d implied decimals: digits * 10^-d
      ex -= implied;
    }
    point = static_cast<int>(digits.size());
  }
  if (!has_exp && scale != 0) ex -= scale;
  out.clear();
  if (neg) out.push_back('-');
  out.append(digits, 0, static_cast<std::size_t>(point));
  // The integer part is never left empty: .5 becomes 0.5. A trailing point, as in 5., is dropped
  // by the next test.
  if (point == 0) out.push_back('0');
  if (point < static_cast<int>(digits.size())) {
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  if (ex != 0) {
    out.push_back('e');
    out += std::to_string(ex);
  }
  return true;
}

}  // namespace

// Writes value only when it returns Ok. An empty text or a lone sign is Bad.
ScanResult scan_integer(std::string_view s, std::int64_t& value) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  if (i >= s.size()) return ScanResult::Bad;
  std::uint64_t v = 0;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (!is_digit(c)) return ScanResult::Bad;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests whether v * 10 + d would pass the unsigned maximum before computing it. The loop goes
    // on after an overflow so that a later non-digit still gives Bad rather than Overflow.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      overflow = true;
    } else {
      v = v * 10 + d;
    }
  }
  // The negative side reaches one further: -9223372036854775808 is accepted, 9223372036854775808
  // is Overflow.
  const std::uint64_t limit =
      neg ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
          : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (overflow || v > limit) return ScanResult::Overflow;
  // Negating in unsigned arithmetic handles the magnitude 2^63, which has no positive signed
  // counterpart.
  value = neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  return ScanResult::Ok;
}

bool scan_real(std::string_view text, void* target, int size) {
  thread_local std::string buf;
  bool special = false;
  double sv = 0;
  if (!normalise(text, -1, 0, buf, special, sv)) return false;
  if (special) {
    store(target, size, sv);
    return true;
  }
  return convert(buf.data(), buf.data() + buf.size(), target, size);
}

bool scan_real_field(std::string_view field, int d, int scale, bool blank_zero, void* target,
                     int size) {
  thread_local std::string text;
  text.clear();
  for (char c : field) {
    if (c == ' ' || c == '\t') {
      // Blanks are treated alike wherever they stand: "1 2 " reads as 1020 with blank_zero and as
      // 12 without it.
      if (blank_zero) text.push_back('0');
    } else {
      text.push_back(c);
    }
  }
  // Reached for a zero-width field, or for a blank one whose blanks were dropped.
  if (text.empty()) {
    store(target, size, 0.0);
    return true;
  }
  thread_local std::string buf;
  bool special = false;
  double sv = 0;
  if (!normalise(text, d, scale, buf, special, sv)) return false;
  if (special) {
    store(target, size, sv);
    return true;
  }
  return convert(buf.data(), buf.data() + buf.size(), target, size);
}

// Leaves value alone when the deciding letter is neither T nor F, or when nothing follows the
// point.
bool scan_logical(std::string_view s, bool& value) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '.') ++i;
  if (i >= s.size()) return false;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  if (c == 'T') {
    value = true;
    return true;
  }
  if (c == 'F') {
    value = false;
    return true;
  }
  return false;
}

}  // namespace zav::fio::detail
