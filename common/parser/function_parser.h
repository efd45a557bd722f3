// Parser and single-precision evaluator of user-written function strings such
// as "EXP(ETA)/(1+EXP(ETA))" or "(Y-MU)**2".
//
// A FunctionParser holds the table of compiled expression slots of one
// program (FP_INIT creates it). FP_PARSE_STAT checks a string against a list
// of variable names and compiles it into a slot as postfix byte code for a
// small stack machine; FP_EVAL runs that code for given variable values.
//
// Language: numbers (1, 2.5, .5, 2.e1, 1.5E-3, 1D2), variables of the list
// (case-sensitive), the functions abs exp log10 log sqrt sinh cosh tanh sin
// cos tan asin acos atan (any case, the argument in parentheses), the binary
// operators + - * / ^ and ** (a power), and parentheses. "+" and "-" bind
// weaker than "*" and "/", which bind weaker than "^"; all group from the
// left ("2^3^2" is 64). A sign is allowed only at the start of the string or
// directly after "("; "-x^2" is -(x^2). Blanks are ignored.
//
// A slot is evaluated only when its last parse was accepted: a string that
// failed the check leaves its slot empty, and FP_EVAL of an empty slot
// returns 0.0 with error code 5 instead of running code that does not exist.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/memory/array1.h"
#include "common/parser/fp_scan.h"

namespace zav::fparse {

// One compiled expression.
struct FP_SLOT {
  bool compiled = false;          // code, consts and stack exist and are valid
  std::vector<std::int8_t> code;  // byte code in postfix order
  std::int32_t n_code = 0;
  std::vector<float> consts;  // constants in the order of their push codes
  std::int32_t n_consts = 0;
  std::vector<float> stack;     // the evaluator's work stack
  std::int32_t stack_size = 0;  // greatest depth reached by the code
  std::int32_t stack_ptr = 0;   // running depth during compilation
  std::int32_t n_values = 0;    // highest variable number the code reads

  // Frees the arrays and zeroes the counts: the state of a fresh slot.
  void clear();
};

// The message block of FP_PARSE_STAT: four lines of 120 characters.
struct FP_MESSAGE {
  static constexpr std::size_t kWidth = 120;
  std::array<std::string, 4> lines;
  std::string& line(int k) { return lines.at(static_cast<std::size_t>(k - 1)); }
  const std::string& line(int k) const { return lines.at(static_cast<std::size_t>(k - 1)); }
};

// Evaluation error codes (fp_eval_error).
enum FpEvalError : std::int32_t {
  kEvalOk = 0,
  kDivisionByZero = 1,
  kSqrtNegative = 2,
  kLogNonPositive = 3,
  kAsinAcosRange = 4,
  kNotCompiled = 5,   // slot number out of range, or no accepted string in the slot
  kTooFewValues = 6,  // fewer values than the variables the code reads
};

class FunctionParser {
 public:
  // Creates the slot table with max(n, 0) empty slots (replacing any table).
  void FP_INIT(std::int32_t n);

  // Checks `text` against the variable list `names` and compiles it into
  // slot i. status: 0 accepted; 1 slot number outside 1..n (only message
  // line 1 is written, nothing compiled); 4 syntax error (message lines 1..4
  // hold the last report, line 4 one "?" under each offending place; the
  // slot is left empty). The status is the number of message lines to print.
  void FP_PARSE_STAT(std::int32_t i, std::string_view text, const std::vector<std::string>& names,
                     std::int32_t& status, FP_MESSAGE& message);

  // The same without status and message; a slot number outside 1..n is
  // ignored. Meant for texts FP_PARSE_STAT has accepted before.
  void FP_PARSE(std::int32_t i, std::string_view text, const std::vector<std::string>& names);

  // Runs slot i with values(k) the value of the k-th name of the list given
  // at compilation. Single precision throughout. On a domain error (codes
  // 1..4) or an empty slot (5, 6) the result is 0.0 and fp_eval_error() the
  // code; otherwise fp_eval_error() is 0. A NaN passes every domain test and
  // propagates. Allocates nothing; one slot must not be run by two threads.
  float FP_EVAL(std::int32_t i, std::span<const float> values);
  float FP_EVAL(std::int32_t i, std::initializer_list<float> values) {
    return FP_EVAL(i, std::span<const float>(values.begin(), values.size()));
  }

  // Text (32 characters) of the last evaluation's error code; blanks for 0.
  std::string FP_EVAL_MESSAGE() const;

  std::int32_t fp_eval_error() const { return fp_eval_error_; }
  std::int32_t slot_count() const { return static_cast<std::int32_t>(fp_slots_.size()); }
  const FP_SLOT& slot(std::int32_t i) const { return fp_slots_(i); }

 private:
  // The steps both parse operations share; `message` is null for FP_PARSE.
  // Returns true when the string was accepted and compiled.
  bool parse(std::int32_t i, std::string_view text, const std::vector<std::string>& names,
             FP_MESSAGE* message);
  void FP_SYNTAX_ERROR(std::int32_t p, std::string_view report, std::string_view text,
                       std::int32_t condensed_length, FP_MESSAGE& message) const;

  zav::Array1<FP_SLOT> fp_slots_;
  zav::Array1<std::int32_t> fp_pos_map_;  // exists only during a parse
  std::int32_t fp_eval_error_ = 0;
};

}  // namespace zav::fparse
