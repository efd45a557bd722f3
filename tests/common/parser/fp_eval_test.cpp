#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/parser/function_parser.h"

namespace {

using zav::fparse::FunctionParser;

const std::vector<std::string> kMu = {"MU "};
const std::vector<std::string> kDeviance = {"Y  ", "MU "};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class FunctionEval : public testing::Test {
 protected:
  void SetUp() override { parser.FP_INIT(3); }
  // Compiles text into slot 1 (it must be accepted) and runs it.
  float run(const std::string& text, std::initializer_list<float> values,
            const std::vector<std::string>& names = kMu) {
    std::int32_t status = -1;
    zav::fparse::FP_MESSAGE m;
    parser.FP_PARSE_STAT(1, text, names, status, m);
    EXPECT_EQ(status, 0) << text << "\n" << m.line(1);
    return parser.FP_EVAL(1, values);
  }
  FunctionParser parser;
};

TEST_F(FunctionEval, ValuesAndDomainErrors) {
  struct Case {
    const char* text;
    float mu;
    float expected;  // NaN: the result must be NaN
    int error;
  };
  const Case cases[] = {
      {"MU/(1-MU)", 1.0f, 0.0f, 1},
      {"MU/(1-MU)", 0.5f, 1.0f, 0},
      {"1/MU", -0.0f, 0.0f, 1},  // either sign of zero
      {"LOG(MU)", 0.0f, 0.0f, 3},
      {"LOG10(MU)", -1.0f, 0.0f, 3},
      {"LOG10(MU)", 100.0f, 2.0f, 0},
      {"SQRT(MU)", -1.0f, 0.0f, 2},
      {"SQRT(MU)", 0.0f, 0.0f, 0},
      {"ASIN(MU)", 1.5f, 0.0f, 4},
      {"ACOS(MU)", -1.5f, 0.0f, 4},
      {"ASIN(MU)", 1.0f, 1.57079637f, 0},
      {"ACOS(MU)", -1.0f, 3.14159274f, 0},
      {"(-8)^(1/3)", 0.0f, kNaN, 0},  // the power is not checked
      {"0^(-1)", 0.0f, std::numeric_limits<float>::infinity(), 0},
      {"EXP(MU)", 200.0f, std::numeric_limits<float>::infinity(), 0},
      {"-MU^2", 3.0f, -9.0f, 0},
      {"2^3^2", 0.0f, 64.0f, 0},
      // A NaN passes every domain test and propagates.
      {"LOG(MU)", kNaN, kNaN, 0},
      {"SQRT(MU)", kNaN, kNaN, 0},
      {"ASIN(MU)", kNaN, kNaN, 0},
      {"1/MU", kNaN, kNaN, 0},
      {"ABS(MU)", -2.5f, 2.5f, 0},
  };
  for (const Case& c : cases) {
    const float v = run(c.text, {c.mu});
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(v)) << c.text << " " << c.mu << " gave " << v;
    } else {
      EXPECT_EQ(v, c.expected) << c.text << " " << c.mu;
    }
    EXPECT_EQ(parser.fp_eval_error(), c.error) << c.text << " " << c.mu;
  }
}

TEST_F(FunctionEval, ComputesInSinglePrecision) {
  const float eta = 0.3f;
  EXPECT_EQ(run("EXP(ETA)/(1+EXP(ETA))", {eta}, {"ETA"}), std::exp(eta) / (1.0f + std::exp(eta)));
  const float mu = 0.7f;
  EXPECT_EQ(run("SINH(MU)+COSH(MU)*TANH(MU)", {mu}), std::sinh(mu) + std::cosh(mu) * std::tanh(mu));
  EXPECT_EQ(run("SIN(MU)-COS(MU)-TAN(MU)", {mu}), (std::sin(mu) - std::cos(mu)) - std::tan(mu));
  EXPECT_EQ(run("ATAN(MU)^1.5", {mu}), std::pow(std::atan(mu), 1.5f));
  EXPECT_EQ(run("1/(MU*(1-MU))", {mu}), 1.0f / (mu * (1.0f - mu)));
  // 0.1 is stored as the float nearest to it, not as a double.
  EXPECT_EQ(run("MU*0.1", {3.0f}), 3.0f * 0.1f);
}

TEST_F(FunctionEval, DevianceListOrder) {
  EXPECT_EQ(run("(Y-MU)**2", {3.0f, 1.0f}, kDeviance), 4.0f);
  EXPECT_EQ(run("Y/MU", {3.0f, 1.5f}, kDeviance), 2.0f);
}

TEST_F(FunctionEval, ErrorCodeAndMessage) {
  run("1/MU", {0.0f});
  EXPECT_EQ(parser.fp_eval_error(), 1);
  EXPECT_EQ(parser.FP_EVAL_MESSAGE(), "Division by zero                ");
  EXPECT_EQ(parser.FP_EVAL(1, {2.0f}), 0.5f);  // a good run resets the code
  EXPECT_EQ(parser.fp_eval_error(), 0);
  EXPECT_EQ(parser.FP_EVAL_MESSAGE(), std::string(32, ' '));
  run("SQRT(MU)", {-1.0f});
  EXPECT_EQ(parser.FP_EVAL_MESSAGE(), "Argument of SQRT negative       ");
  run("LOG(MU)", {-1.0f});
  EXPECT_EQ(parser.FP_EVAL_MESSAGE(), "Argument of LOG negative        ");
  run("ACOS(MU)", {2.0f});
  EXPECT_EQ(parser.FP_EVAL_MESSAGE(), "Argument of ASIN or ACOS illegal");
}

// A string read back from a work file may be broken: the slot it failed to
// compile into must never be run.
TEST_F(FunctionEval, ARejectedStringIsNeverEvaluated) {
  EXPECT_EQ(parser.FP_EVAL(2, {1.0f}), 0.0f);  // never compiled
  EXPECT_EQ(parser.fp_eval_error(), 5);

  parser.FP_PARSE(2, "MU+1", kMu);
  EXPECT_EQ(parser.FP_EVAL(2, {1.0f}), 2.0f);
  EXPECT_EQ(parser.fp_eval_error(), 0);
  // A failed recompilation empties the slot instead of keeping the old code.
  for (const char* bad : {"mu+1", "MU+", "sin()", "(MU", "MU)", "", "ZZ"}) {
    parser.FP_PARSE(2, bad, kMu);
    EXPECT_FALSE(parser.slot(2).compiled) << bad;
    EXPECT_EQ(parser.FP_EVAL(2, {1.0f}), 0.0f) << bad;
    EXPECT_EQ(parser.fp_eval_error(), 5) << bad;
    EXPECT_EQ(parser.FP_EVAL_MESSAGE(), "Function string not compiled    ");
  }
  EXPECT_EQ(parser.FP_EVAL(0, {1.0f}), 0.0f);
  EXPECT_EQ(parser.fp_eval_error(), 5);
  EXPECT_EQ(parser.FP_EVAL(4, {1.0f}), 0.0f);
  EXPECT_EQ(parser.fp_eval_error(), 5);

  // Fewer values than the variables the code reads.
  parser.FP_PARSE(3, "(Y-MU)**2", kDeviance);
  EXPECT_EQ(parser.FP_EVAL(3, {3.0f}), 0.0f);
  EXPECT_EQ(parser.fp_eval_error(), 6);
  EXPECT_EQ(parser.FP_EVAL(3, {3.0f, 1.0f}), 4.0f);
}

}  // namespace
