/*
 * Walks a blank-free formula once from left to right, expecting operand and operator in turn, and
 * hands each fault it finds to a callback with its position. A fault does not stop the walk, so
 * one string can give several reports. Only the position and the parenthesis depth carry over from
 * pass to pass.
 */
#include <string>

#include "common/parser/fp_internal.h"
#include "common/parser/fp_scan.h"

namespace zav::fparse {

namespace {

bool is_operator(char c) {
  return kOperators.find(c) != std::string_view::npos;
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

void FP_CHECK_SYNTAX(std::string_view f, const std::vector<std::string>& names,
                     const SyntaxReport& report) {
  const std::int32_t L = trimmed_length(f);
  std::int32_t j = 1;
  std::int32_t depth = 0;
  for (;;) {
    if (j > L) {
      report(j, "");
      break;
    }
    char c = char_at(f, j);
    // After an operator, as in "A*-B", the sign was already reported below; taking it here lets
    // the walk go on.
    if (c == '+' || c == '-') {
      ++j;
      if (j > L) {
        report(j, "Missing operand");
        break;
      }
      c = char_at(f, j);
      if (is_operator(c)) report(j, "Multiple operators");
    }
    if (const std::int32_t code = FP_FUNCTION_CODE(sub(f, j, L)); code != 0) {
      j += function_name_length(code);
      if (j > L) {
        report(j, "Missing function argument");
        break;
      }
      c = char_at(f, j);
      if (c != '(') report(j, "Missing opening parenthesis");
    }
    if (c == '(') {
      ++depth;
      ++j;
      continue;
    }
    const std::string_view rest = sub(f, j, L);
    if (is_digit(c) || c == '.') {
      const NumberScan num = FP_READ_NUMBER(rest);
      if (num.error) {
        report(j, std::string("Invalid number format:  ") +
                      std::string(sub(rest, num.start, num.next - 1)));
      }
      // Scan positions count from the start of rest: at j = 3 in "2*3.5", next is 4 and j becomes
      // 6.
      j += num.next - 1;
    } else {
      const VariableScan var = FP_VARIABLE_INDEX(rest, names);
      if (var.index == 0) {
        report(j,
               std::string("Invalid element: ") + std::string(sub(rest, var.start, var.next - 1)));
      }
      if (var.next > 0) j += var.next - 1;
    }
    if (j > L) break;
    c = char_at(f, j);
    while (c == ')') {
      if (--depth < 0) report(j, "Mismatched parenthesis");
      // The ")" of "()" was first reported as an invalid element; this later report names the real
      // cause.
      if (j > 1 && char_at(f, j - 1) == '(') report(j - 1, "Empty parentheses");
      ++j;
      if (j > L) break;
      c = char_at(f, j);
    }
    if (j > L) break;
    if (is_operator(c)) {
      if (j + 1 > L) {
        report(j, "");
      } else if (is_operator(char_at(f, j + 1))) {
        report(j + 1, "Multiple operators");
      }
    } else {
      report(j, "Missing operator");
    }
    // Steps over the operator or the unexpected character, so the walk moves on after a fault too.
    ++j;
  }
  if (depth > 0) report(j, "Missing )");
}

}  // namespace zav::fparse
