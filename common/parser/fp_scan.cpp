/*
 * Turns pieces of a formula string into numbers, function codes and variable indices, and tells
 * binary operators from signs. Nothing is kept between calls. The number and variable scanners
 * start at the front of the view they get and count positions from there, so a caller adds next -
 * 1 to its own position to move on. Byte codes come from table order: a function's row and an
 * operator's place in kOperators are added to the first code of their group.
 */
#include "common/parser/fp_scan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace zav::fparse {

namespace {

// Function names in the order of codes 8..21, each padded to 5 characters.
constexpr std::array<std::string_view, 14> kFunctionNames = {
    "abs  ", "exp  ", "log10", "log  ", "sqrt ", "sinh ", "cosh ",
    "tanh ", "sin  ", "cos  ", "tan  ", "asin ", "acos ", "atan "};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_exponent_letter(char c) {
  return c == 'e' || c == 'E' || c == 'd' || c == 'D';
}

std::string_view rtrim(std::string_view s) {
  return s.substr(0, static_cast<std::size_t>(trimmed_length(s)));
}

// Converts the scanned text of a valid number; false when the value does not
// fit a float. An underflow gives zero, as the runtime's conversion does.
bool convert_number(std::string_view text, float& value) {
  // Works on a copy, since std::from_chars knows only e and E as exponent letters: "1D2" becomes
  // "1e2" and gives 100.
  std::string t(text);
  for (char& c : t) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  // std::from_chars takes a leading minus but no plus, so one plus is stepped over.
  std::size_t first = !t.empty() && t[0] == '+' ? 1 : 0;
  const char* begin = t.data() + first;
  const char* end = t.data() + t.size();
  float v = 0.0f;
  auto [ptr, ec] = std::from_chars(begin, end, v);
  if (ec == std::errc{} && ptr == end) {
    value = v;
    return true;
  }
  if (ec != std::errc::result_out_of_range || ptr != end) return false;
  // Out of the float range: an underflow reads as zero, an overflow fails.
  long double wide = 0.0L;
  // The range error does not say which end was missed. Read again in the wider type, "1e-50" is
  // below 1 and becomes zero, while "1e50" is not and is refused.
  auto [wptr, wec] = std::from_chars(begin, end, wide);
  if (wec != std::errc{} || wptr != end || std::fabs(wide) >= 1.0L) return false;
  // Keeps the sign of the underflowed number: "-1e-50" gives -0.0.
  value = t[first] == '-' ? -0.0f : 0.0f;
  return true;
}

}  // namespace

std::int32_t trimmed_length(std::string_view s) {
  // An empty or all-blank string has no such character and counts as length 0.
  const auto last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? 0 : static_cast<std::int32_t>(last + 1);
}

std::string_view sub(std::string_view s, std::int32_t b, std::int32_t e) {
  const auto n = static_cast<std::int32_t>(s.size());
  // Clamping first keeps substr from throwing on a start past the end; positions 2..9 of "abc"
  // give "bc".
  b = std::max(b, 1);
  e = std::min(e, n);
  if (b > e) return {};
  return s.substr(static_cast<std::size_t>(b - 1), static_cast<std::size_t>(e - b + 1));
}

NumberScan FP_READ_NUMBER(std::string_view s) {
  NumberScan r;
  const std::int32_t n = trimmed_length(s);
  std::int32_t pos = 1;
  while (pos <= n && char_at(s, pos) == ' ') ++pos;
  r.start = pos;
  bool taken = false, mantissa_digit = false, point = false;
  bool exponent = false, exponent_digit = false;
  while (pos <= n) {
    const char c = char_at(s, pos);
    if (c == '+' || c == '-') {
      // In "1.5E-3+X" the minus follows the E and is taken, but the plus follows a digit and ends
      // the scan, so next is 7.
      const bool after_letter = exponent && is_exponent_letter(char_at(s, pos - 1));
      if (taken && !after_letter) break;
    } else if (is_digit(c)) {
      (exponent ? exponent_digit : mantissa_digit) = true;
    } else if (c == '.') {
      if (point || exponent) break;
      point = true;
    } else if (is_exponent_letter(c)) {
      if (exponent || !(mantissa_digit || point)) break;
      exponent = true;
    } else {
      break;  // a blank or any other character ends the number
    }
    taken = true;
    ++pos;
  }
  r.next = pos;
  // Malformed text such as "2E" or "." is judged only after the scan, so next already lies behind
  // it and a caller can quote it.
  r.error = !taken || !mantissa_digit || (exponent && !exponent_digit);
  if (!r.error) r.error = !convert_number(sub(s, r.start, r.next - 1), r.value);
  if (r.error) r.value = 0.0f;
  return r;
}

std::int32_t FP_FUNCTION_CODE(std::string_view s) {
  for (std::size_t idx = 0; idx < kFunctionNames.size(); ++idx) {
    const std::string_view name = kFunctionNames[idx];
    // Only as many characters as the name has are compared, so what follows does not matter:
    // "LOG10(X)" matches row 2 and gives 8 + 2 = 10. A text shorter than the name is padded with
    // blanks and cannot match.
    const std::size_t k = std::min(rtrim(name).size(), s.size());
    std::string candidate = FP_TO_LOWER(s.substr(0, k));
    candidate.resize(name.size(), ' ');
    if (candidate == name) return static_cast<std::int32_t>(kAbs + idx);
  }
  return 0;
}

std::int32_t function_name_length(std::int32_t code) {
  if (code < kAbs || code > kAtan) return 0;
  return static_cast<std::int32_t>(
      rtrim(kFunctionNames[static_cast<std::size_t>(code - kAbs)]).size());
}

VariableScan FP_VARIABLE_INDEX(std::string_view s, const std::vector<std::string>& names) {
  VariableScan r;
  const std::int32_t n = trimmed_length(s);
  std::int32_t b = 1;
  while (b <= n && char_at(s, b) == ' ') ++b;
  if (b > n) return r;
  std::int32_t e = b;
  while (e <= n && std::string_view("+-*/^) ").find(char_at(s, e)) == std::string_view::npos) ++e;
  // Set before the lookup, so that an unknown name can still be quoted. An opening parenthesis
  // does not end a name: "X(1)" yields "X(1".
  r.start = b;
  r.next = e;
  const std::string_view name = sub(s, b, e - 1);
  const std::size_t count = std::min(names.size(), kMaxVariables);
  for (std::size_t k = 0; k < count; ++k) {
    // The first match wins when a name stands in the list twice.
    if (rtrim(names[k]) == name) {
      r.index = static_cast<std::int32_t>(k + 1);
      break;
    }
  }
  return r;
}

bool FP_ENCLOSED(std::string_view f, std::int32_t b, std::int32_t e) {
  if (b >= e || char_at(f, b) != '(' || char_at(f, e) != ')') return false;
  std::int32_t depth = 0;
  for (std::int32_t k = b + 1; k <= e - 1; ++k) {
    const char c = char_at(f, k);
    if (c == '(') ++depth;
    // Below zero, the parenthesis at b was closed before e, as by the first ")" of "(A)*(B)".
    if (c == ')' && --depth < 0) return false;
  }
  return depth == 0;
}

bool FP_IS_BINARY_OP(std::string_view f, std::int32_t j) {
  const char c = char_at(f, j);
  if (c == '*' || c == '/' || c == '^') return true;
  if (c != '+' && c != '-') return false;
  constexpr std::string_view kBefore = "+-*/^(";
  // Position 1 needs its own test, because char_at gives a blank before the string and kBefore
  // holds none.
  if (j == 1 || kBefore.find(char_at(f, j - 1)) != std::string_view::npos) return false;
  if (is_digit(char_at(f, j + 1)) && is_exponent_letter(char_at(f, j - 1))) {
    // Sign of an exponent when a plain mantissa stands before the letter.
    std::int32_t k = j - 1;
    // Walks left from the exponent letter over digits and one point. In "A*2E-3" it stops at "*",
    // so the minus belongs to the number; in "X1E-3" it stops at X, so the minus subtracts from a
    // name.
    bool digit = false, point = false, stopped = false;
    while (k > 1) {
      --k;
      const char m = char_at(f, k);
      if (is_digit(m)) {
        digit = true;
      } else if (m == '.' && !point) {
        point = true;
      } else {
        stopped = true;
        break;
      }
    }
    if (digit && (!stopped || kBefore.find(char_at(f, k)) != std::string_view::npos)) return false;
  }
  return true;
}

std::int32_t FP_OPERATOR_CODE(char c) {
  const auto k = kOperators.find(c);
  return k == std::string_view::npos ? 0 : static_cast<std::int32_t>(kAdd + k);
}

std::string FP_REPLACE(std::string s, std::string_view from, std::string_view to) {
  // An empty `from` would match without moving k on, and the loop would not end.
  if (from.empty() || from.size() != to.size()) return s;
  for (std::size_t k = 0; k + from.size() <= s.size();) {
    if (s.compare(k, from.size(), from) == 0) {
      s.replace(k, from.size(), to);
      // Steps over the new text so that it is not matched again: with "**" to "^ ", "***" becomes
      // "^ *".
      k += from.size();
    } else {
      ++k;
    }
  }
  return s;
}

std::string FP_TO_LOWER(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace zav::fparse
