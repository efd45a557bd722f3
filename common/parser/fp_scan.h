// Scanning helpers of the function-string parser: numbers, function names,
// variable names, operator classification and parenthesised groups.
// Positions are 1-based, as in the parser's error reports; a position
// outside the string reads as a blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zav::fparse {

// Byte codes of the evaluator's stack machine.
enum FpCode : std::int8_t {
  kPushConst = 1,
  kNegate = 2,
  kAdd = 3,  // kAdd..kPower follow the operator characters "+-*/^"
  kSubtract = 4,
  kMultiply = 5,
  kDivide = 6,
  kPower = 7,
  kAbs = 8,  // kAbs..kAtan follow the function-name table
  kExp = 9,
  kLog10 = 10,
  kLog = 11,
  kSqrt = 12,
  kSinh = 13,
  kCosh = 14,
  kTanh = 15,
  kSin = 16,
  kCos = 17,
  kTan = 18,
  kAsin = 19,
  kAcos = 20,
  kAtan = 21,
  kFirstVariable = 22,  // 22 + k - 1 pushes variable k
};

// A code is one signed byte, so at most 106 variable names (code 127).
inline constexpr std::size_t kMaxVariables = 106;

inline constexpr std::string_view kOperators = "+-*/^";

// Character k (1-based) of s, a blank outside 1..size.
inline char char_at(std::string_view s, std::int64_t k) {
  return k >= 1 && k <= static_cast<std::int64_t>(s.size()) ? s[static_cast<std::size_t>(k - 1)]
                                                            : ' ';
}

// Length of s without trailing blanks.
std::int32_t trimmed_length(std::string_view s);

// Substring of positions b..e (1-based, inclusive); empty when b > e.
std::string_view sub(std::string_view s, std::int32_t b, std::int32_t e);

struct NumberScan {
  float value = 0.0f;      // 0.0 when the number is invalid
  std::int32_t start = 0;  // first position of the number
  std::int32_t next = 0;   // first position not taken
  bool error = true;
};

// Scans a number at the start of s (after leading blanks): optional sign,
// digits with at most one point, then an exponent letter e, E, d or D with
// an optional sign and digits. Invalid when nothing was taken, the mantissa
// has no digit, an exponent has no digit, or the value overflows a float.
NumberScan FP_READ_NUMBER(std::string_view s);

// Code 8..21 of the function name that starts s, matched without case and
// in table order ("log10" before "log", "sinh" before "sin"); 0 if none.
std::int32_t FP_FUNCTION_CODE(std::string_view s);

// Length of the function name of a code 8..21 ("abs" 3, "log10" 5).
std::int32_t function_name_length(std::int32_t code);

struct VariableScan {
  std::int32_t index = 0;  // 1-based index in the list, 0 if not found
  std::int32_t start = 0;  // first position of the name (0 for a blank s)
  std::int32_t next = 0;   // position after the name
};

// The name at the start of s runs to the first of "+-*/^)" or a blank; it is
// compared case-sensitively with the list entries, trailing blanks ignored.
// Only the first kMaxVariables entries are considered.
VariableScan FP_VARIABLE_INDEX(std::string_view s, const std::vector<std::string>& names);

// Whether positions b..e of f form one parenthesised group ("()" does).
bool FP_ENCLOSED(std::string_view f, std::int32_t b, std::int32_t e);

// Whether the operator at position j of the condensed string f is binary: a
// sign at the start, after an operator or "(", or of an exponent is not.
bool FP_IS_BINARY_OP(std::string_view f, std::int32_t j);

// Code 3..7 of an operator character, 0 if none.
std::int32_t FP_OPERATOR_CODE(char c);

// Replaces every occurrence of `from` by `to` (of equal length), scanning
// left to right; with lengths that differ s is returned unchanged.
std::string FP_REPLACE(std::string s, std::string_view from, std::string_view to);

// Copy of s with A..Z turned into a..z.
std::string FP_TO_LOWER(std::string_view s);

}  // namespace zav::fparse
