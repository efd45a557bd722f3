/*
 * Runs the byte code of a compiled expression on a small stack machine and words the resulting
 * error code. FP_EVAL pushes constants and variables, lets each operation replace its operands
 * with its result, and returns the one value left. Success and failure alike set fp_eval_error_,
 * which FP_EVAL_MESSAGE turns into text, so the message must be read before another evaluation
 * replaces the code.
 */
#include <array>
#include <cmath>

#include "common/parser/function_parser.h"

namespace zav::fparse {

float FunctionParser::FP_EVAL(std::int32_t i, std::span<const float> values) {
  // Slots are numbered from 1. The range test comes first because fp_slots_(i) is read only for a
  // valid i.
  if (i < 1 || i > slot_count() || !fp_slots_(i).compiled) {
    fp_eval_error_ = kNotCompiled;
    return 0.0f;
  }
  FP_SLOT& slot = fp_slots_(i);
  // n_values is the highest variable number the code uses, not the number of names: an expression
  // using only the second of three variables needs two values.
  if (values.size() < static_cast<std::size_t>(slot.n_values)) {
    fp_eval_error_ = kTooFewValues;
    return 0.0f;
  }
  // The compilation verified that every operation finds its operands and
  // that the depth stays within the stack.
  float* const stack = slot.stack.data();
  const float* next_const = slot.consts.data();
  std::int32_t sp = 0;
  auto fail = [this](std::int32_t code) {
    fp_eval_error_ = code;
    return 0.0f;
  };
  // Operands precede their operator. For x-2*3 with x = 10 the stack goes 10, 2, 3, then 10, 6,
  // then 4.
  for (const std::int8_t code : slot.code) {
    if (code == kPushConst) {
      // Constants carry no index in the code; they are taken in the order in which the compilation
      // stored them.
      stack[sp++] = *next_const++;
      continue;
    }
    if (code >= kFirstVariable) {
      stack[sp++] = values[static_cast<std::size_t>(code - kFirstVariable)];
      continue;
    }
    // Bound only after both kinds of push are handled, because a push may find the stack empty and
    // then there is no top element.
    float& top = stack[sp - 1];
    switch (code) {
      case kNegate:
        top = -top;
        break;
      case kAdd:
        stack[sp - 2] = stack[sp - 2] + top;
        --sp;
        break;
      case kSubtract:
        // The left operand lies below the right one, so the order matters here and in division and
        // power.
        stack[sp - 2] = stack[sp - 2] - top;
        --sp;
        break;
      case kMultiply:
        stack[sp - 2] = stack[sp - 2] * top;
        --sp;
        break;
      case kDivide:
        if (top == 0.0f) return fail(kDivisionByZero);
        stack[sp - 2] = stack[sp - 2] / top;
        --sp;
        break;
      case kPower:
        stack[sp - 2] = std::pow(stack[sp - 2], top);
        --sp;
        break;
      case kAbs:
        top = std::fabs(top);
        break;
      case kExp:
        top = std::exp(top);
        break;
      case kLog10:
        // Zero is refused as well as negative arguments, whereas the square root accepts zero.
        if (top <= 0.0f) return fail(kLogNonPositive);
        top = std::log10(top);
        break;
      case kLog:
        if (top <= 0.0f) return fail(kLogNonPositive);
        top = std::log(top);
        break;
      case kSqrt:
        if (top < 0.0f) return fail(kSqrtNegative);
        top = std::sqrt(top);
        break;
      case kSinh:
        top = std::sinh(top);
        break;
      case kCosh:
        top = std::cosh(top);
        break;
      case kTanh:
        top = std::tanh(top);
        break;
      case kSin:
        top = std::sin(top);
        break;
      case kCos:
        top = std::cos(top);
        break;
      case kTan:
        top = std::tan(top);
        break;
      case kAsin:
        if (top < -1.0f || top > 1.0f) return fail(kAsinAcosRange);
        top = std::asin(top);
        break;
      case kAcos:
        if (top < -1.0f || top > 1.0f) return fail(kAsinAcosRange);
        top = std::acos(top);
        break;
      case kAtan:
        top = std::atan(top);
        break;
      default:
        break;  // verified away
    }
  }
  // Reached only when no operation failed, so an earlier error code is cleared here.
  fp_eval_error_ = kEvalOk;
  return stack[0];
}

std::string FunctionParser::FP_EVAL_MESSAGE() const {
  static constexpr std::array<const char*, 7> kTexts = {
      "",
      "Division by zero",
      "Argument of SQRT negative",
      "Argument of LOG negative",
      "Argument of ASIN or ACOS illegal",
      "Function string not compiled",
      "Too few values for function",
  };
  // The code is the index into kTexts, so their order must match. Other codes give a blank text.
  std::string text = fp_eval_error_ >= 1 && fp_eval_error_ <= 6
                         ? kTexts[static_cast<std::size_t>(fp_eval_error_)]
                         : "";
  // Pads to a fixed 32 characters, which the ASIN or ACOS text fills exactly; a longer text would
  // be cut.
  text.resize(32, ' ');
  return text;
}

}  // namespace zav::fparse
