// Randomised checks of the parser: junk never crashes it and never leaves a
// runnable slot behind, and well-formed expressions built with their value
// evaluate to that value.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/parser/function_parser.h"

namespace {

using zav::fparse::FunctionParser;

// Position pairs each name with its value: entry k here goes with entry k of the list {kY, kMu}
// handed to FP_EVAL, so the two orders must change together. The trailing blanks are padding,
// since the second test writes plain Y and MU.
const std::vector<std::string> kNames = {"Y  ", "MU "};
constexpr float kY = 1.3f, kMu = 0.7f;

TEST(FunctionParserRandom, JunkIsRejectedOrCompiledButNeverLeftHalfDone) {
  std::mt19937 rng(12345);
  const std::string alphabet = "MUYETA()+-*/^.0123456789eEdD sincoxplgqrtbh,\t";
  FunctionParser parser;
  parser.FP_INIT(1);
  int accepted = 0;
  for (int n = 0; n < 20000; ++n) {
    // Lengths run from 0 to 23, so the empty text is among the junk.
    std::string text(rng() % 24, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    // The start value -1 is not an accepted status, so a parse that left it untouched would fail
    // the next assertion.
    std::int32_t status = -1;
    zav::fparse::FP_MESSAGE m;
    parser.FP_PARSE_STAT(1, text, kNames, status, m);
    ASSERT_TRUE(status == 0 || status == 4) << text;
    // Slot 1 is reused in every round, so a rejected text must also clear what an earlier accepted
    // one compiled.
    ASSERT_EQ(parser.slot(1).compiled, status == 0) << text;
    const float v = parser.FP_EVAL(1, {kY, kMu});
    if (status == 0) {
      ++accepted;
      // Accepted junk may still fail when evaluated, so codes up to 4 pass; 5 is kept for a slot
      // without a compiled expression.
      ASSERT_LE(parser.fp_eval_error(), 4) << text;
    } else {
      ASSERT_EQ(parser.fp_eval_error(), 5) << text;
      ASSERT_EQ(v, 0.0f);
      ASSERT_NE(m.line(4).find('?'), std::string::npos) << text;
      for (int k = 1; k <= 4; ++k) ASSERT_EQ(m.line(k).size(), 120u);
    }
  }
  EXPECT_GT(accepted, 100);  // the alphabet does produce valid strings
}

// Builds a random well-formed expression with its value computed in double
// precision and the sum of the magnitudes of its parts (for the tolerance).
class ExpressionBuilder {
 public:
  // A parent node reads prec to decide on parentheses, and magnitude grows with each operation so
  // that cancellation does not shrink the tolerance.
  struct Expr {
    std::string text;
    double value;
    double magnitude;
    int prec;  // 1 sum, 2 product, 3 power, 4 operand or group
  };

  explicit ExpressionBuilder(unsigned seed) : rng_(seed) {}

  Expr expression(int depth) {
    if (depth <= 0 || pick(3) == 0) return operand(depth);
    switch (pick(6)) {
      case 0:
        return binary(depth, '+');
      case 1:
        return binary(depth, '-');
      case 2:
        return binary(depth, '*');
      case 3:
        return binary(depth, '/');
      case 4:
        return binary(depth, '^');
      default:
        return signed_group(depth);
    }
  }

  Expr root(int depth) {
    // This is the only place a minus stands without enclosing parentheses. It negates the whole
    // product or power after it: "-2^2" is expected to give -4.
    if (pick(4) == 0) {
      const Expr x = expression(depth);
      return {"-" + (x.prec <= 1 ? "(" + x.text + ")" : x.text), -x.value, x.magnitude, 1};
    }
    return expression(depth);
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  std::string blank() { return pick(4) == 0 ? " " : ""; }

  Expr operand(int depth) {
    struct Number {
      const char* text;
      double value;
    };
    static const Number numbers[] = {{"2", 2},  {"0.5", 0.5}, {"1.5E-1", 0.15}, {".25", 0.25},
                                     {"3.", 3}, {"1d1", 10},  {"4e+0", 4}};
    // At depth 0 the function case is out of reach, which is what ends the recursion.
    switch (pick(depth > 0 ? 4 : 3)) {
      case 0: {
        const Number& n = numbers[pick(7)];
        return {n.text, n.value, std::fabs(n.value), 4};
      }
      case 1:
        return {"MU", kMu, kMu, 4};
      case 2:
        return {"Y", kY, kY, 4};
      default:
        return function(depth - 1);
    }
  }

  Expr function(int depth) {
    // The order must match fx below, as one index k selects both the name and the value.
    static const char* names[] = {"abs",  "exp", "log10", "log", "sqrt", "sinh", "cosh",
                                  "tanh", "sin", "cos",   "tan", "asin", "acos", "atan"};
    const int k = pick(14);
    std::string name = names[k];
    for (char& c : name) {
      if (c >= 'a' && c <= 'z' && pick(2) == 0) c = static_cast<char>(c - 'a' + 'A');
    }
    const Expr a = expression(depth);
    const double x = a.value;
    // All fourteen values are computed although one is used. Those outside their domain become NaN
    // or infinite, and the test skips such a result if it is the chosen one.
    const double fx[] = {std::fabs(x), std::exp(x),  std::log10(x), std::log(x), std::sqrt(x),
                         std::sinh(x), std::cosh(x), std::tanh(x),  std::sin(x), std::cos(x),
                         std::tan(x),  std::asin(x), std::acos(x),  std::atan(x)};
    return {name + blank() + "(" + a.text + ")", fx[k], a.magnitude + std::fabs(fx[k]), 4};
  }

  Expr signed_group(int depth) {
    const Expr x = expression(depth - 1);
    return {"(" + blank() + "-" + (x.prec <= 1 ? "(" + x.text + ")" : x.text) + ")", -x.value,
            x.magnitude, 4};
  }

  Expr binary(int depth, char op) {
    const int prec = op == '+' || op == '-' ? 1 : op == '^' ? 3 : 2;
    // Two separate statements fix the order in which the sides draw from rng_.
    const Expr a = expression(depth - 1);
    const Expr b = expression(depth - 1);
    // The left side keeps its parentheses only when it binds more loosely, the right side also at
    // equal rank. So (2-3.)-4e+0 is written without them and 2-(3.-4e+0) with them, and the parser
    // must group from the left, powers included: 2^3.^4e+0 stands for 8^4 = 4096.
    const std::string left = a.prec < prec ? "(" + a.text + ")" : a.text;
    const std::string right = b.prec <= prec ? "(" + b.text + ")" : b.text;
    const std::string sym = op == '^' && pick(2) == 0 ? "**" : std::string(1, op);
    double v = 0;
    switch (op) {
      case '+':
        v = a.value + b.value;
        break;
      case '-':
        v = a.value - b.value;
        break;
      case '*':
        v = a.value * b.value;
        break;
      case '/':
        v = a.value / b.value;
        break;
      default:
        v = std::pow(a.value, b.value);
        break;
    }
    // For 2-2 the value is 0 but the magnitude is 2 + 2 + 0 = 4, which allows an error of 5e-4 in
    // the comparison.
    return {left + blank() + sym + blank() + right, v, a.magnitude + b.magnitude + std::fabs(v),
            prec};
  }

  std::mt19937 rng_;
};

TEST(FunctionParserRandom, WellFormedExpressionsEvaluateToTheirValue) {
  ExpressionBuilder builder(2024);
  FunctionParser parser;
  parser.FP_INIT(1);
  int compared = 0;
  for (int n = 0; n < 4000; ++n) {
    const ExpressionBuilder::Expr e = builder.root(4);
    std::int32_t status = -1;
    zav::fparse::FP_MESSAGE m;
    parser.FP_PARSE_STAT(1, e.text, kNames, status, m);
    ASSERT_EQ(status, 0) << e.text << "\n" << m.line(1) << "\n" << m.line(3) << "\n" << m.line(4);
    const float v = parser.FP_EVAL(1, {kY, kMu});
    // Domain errors, overflow in either precision and very large intermediate parts leave nothing
    // meaningful to compare in single precision.
    if (parser.fp_eval_error() != 0 || !std::isfinite(v) || !std::isfinite(e.value) ||
        e.magnitude > 1e6)
      continue;
    ++compared;
    ASSERT_NEAR(v, e.value, 1e-4 * (1.0 + e.magnitude)) << e.text;
  }
  // Guards against the skips above quietly emptying the test: more than half of the 4000
  // expressions must be compared.
  EXPECT_GT(compared, 2000);
}

}  // namespace
