/*
 * Tests the compile side of the formula parser. Text is checked for syntax and turned into postfix
 * byte code with a list of constants and a stack size, all kept in a numbered slot. Most tests
 * compile in a fresh parser and compare the slot's contents or the four-line error message. The
 * syntax check is also called directly on text without blanks, to see every report and not just
 * the last one that the message shows.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/parser/fp_internal.h"
#include "common/parser/function_parser.h"

namespace {

using zav::fparse::FP_MESSAGE;
using zav::fparse::FunctionParser;

const std::vector<std::string> kMu = {"MU "};
const std::vector<std::string> kDeviance = {"Y  ", "MU "};
const std::vector<std::string> kAbc = {"a", "b", "c"};
const std::vector<std::string> kEta = {"ETA"};

// The outcome of one compilation. The -1 values are not valid results, so a field that was never
// filled is noticed.
struct Compiled {
  std::int32_t status = -1;
  FP_MESSAGE message;
  std::vector<int> code;
  std::vector<float> consts;
  std::int32_t stack_size = -1;
};

// Compiles text in a parser of its own, so no test sees another's slots. The slot's contents are
// copied out because the parser is gone on return, and the byte codes are widened to int for
// comparison and readable failure output.
Compiled compile(const std::string& text, const std::vector<std::string>& names) {
  FunctionParser parser;
  parser.FP_INIT(1);
  Compiled c;
  parser.FP_PARSE_STAT(1, text, names, c.status, c.message);
  const auto& slot = parser.slot(1);
  c.code.assign(slot.code.begin(), slot.code.end());
  c.consts = slot.consts;
  c.stack_size = slot.stack_size;
  return c;
}

// In the expected code 1 pushes the next constant, 2 negates, 3 to 7 are + - * / ^, 8 to 21 are
// the functions, and 22 upwards push the variables in the order of names.
struct CodeCase {
  const char* text;
  const std::vector<std::string>* names;
  std::vector<int> code;
  std::vector<float> consts;
};

// The order of codes shows the binding. a*b/c becomes a b c / *, so the division is done first,
// while a/b/c groups from the left. -MU^2 has the negation last, after the power, and -EXP(MU)*2
// negates the whole product.
TEST(FunctionParser, CompilesToPostfixByteCode) {
  const CodeCase cases[] = {
      {"MU**2", &kMu, {22, 1, 7}, {2}},
      {"MU ** 2", &kMu, {22, 1, 7}, {2}},  // blanks go after the "**" replacement
      {"M U", &kMu, {22}, {}},
      {"log10(Y)", &kDeviance, {22, 10}, {}},
      {"LOG(Y)", &kDeviance, {22, 11}, {}},
      {"Sqrt(4)", &kMu, {1, 12}, {4}},
      {"-MU^2", &kMu, {22, 1, 7, 2}, {2}},
      {"2^3^2", &kMu, {1, 1, 7, 1, 7}, {2, 3, 2}},  // powers group from the left
      {"1.5E-3*MU", &kMu, {1, 22, 5}, {1.5e-3f}},
      {"-1.5E-3", &kMu, {1, 2}, {1.5e-3f}},
      {"MU-1", &kMu, {22, 1, 4}, {1}},
      {"2.e1+.5+1d2", &kMu, {1, 1, 3, 1, 3}, {20, 0.5f, 100}},
      {"a+b*c", &kAbc, {22, 23, 24, 5, 3}, {}},
      {"a*b+c", &kAbc, {22, 23, 5, 24, 3}, {}},
      {"a*b/c", &kAbc, {22, 23, 24, 6, 5}, {}},
      {"a-b-c", &kAbc, {22, 23, 4, 24, 4}, {}},
      {"a/b/c", &kAbc, {22, 23, 6, 24, 6}, {}},
      {"a-b+c", &kAbc, {22, 23, 4, 24, 3}, {}},
      {"(a+b)*c", &kAbc, {22, 23, 3, 24, 5}, {}},
      {"EXP(ETA)/(1+EXP(ETA))", &kEta, {22, 9, 1, 22, 9, 3, 6}, {1}},
      {"MU*(-1)", &kMu, {22, 1, 2, 5}, {1}},
      {"-(MU+1)", &kMu, {22, 1, 3, 2}, {1}},
      {"-EXP(MU)", &kMu, {22, 9, 2}, {}},
      {"-EXP(MU)*2", &kMu, {22, 9, 1, 5, 2}, {2}},
      {"+MU", &kMu, {22}, {}},
      {"(-MU+1)", &kMu, {22, 2, 1, 3}, {1}},
      {"(Y-MU)**2", &kDeviance, {22, 23, 4, 1, 7}, {2}},
      {"2*(Y*LOG(Y/MU)-(Y-MU))", &kDeviance, {1, 22, 22, 23, 6, 11, 5, 22, 23, 4, 4, 5}, {2}},
      {"abs(MU)+exp(MU)+LOG10(MU)+log(MU)+sqrt(MU)+sinh(MU)+cosh(MU)",
       &kMu,
       {22, 8, 22, 9, 3, 22, 10, 3, 22, 11, 3, 22, 12, 3, 22, 13, 3, 22, 14, 3},
       {}},
      {"TANH(MU)+SIN(MU)+COS(MU)+TAN(MU)+ASIN(MU)+ACOS(MU)+ATAN(MU)",
       &kMu,
       {22, 15, 22, 16, 3, 22, 17, 3, 22, 18, 3, 22, 19, 3, 22, 20, 3, 22, 21, 3},
       {}},
  };
  for (const CodeCase& c : cases) {
    const Compiled r = compile(c.text, *c.names);
    EXPECT_EQ(r.status, 0) << c.text << "\n" << r.message.line(1);
    EXPECT_EQ(r.code, c.code) << c.text;
    EXPECT_EQ(r.consts, c.consts) << c.text;
  }
}

// a+b*c has all three values on the stack before the first operator runs. In a*b+c the product
// shrinks the stack to one before c is pushed, so two places are enough.
TEST(FunctionParser, StackSizeIsTheGreatestDepth) {
  EXPECT_EQ(compile("a+b*c", kAbc).stack_size, 3);
  EXPECT_EQ(compile("a*b+c", kAbc).stack_size, 2);
  EXPECT_EQ(compile("MU", kMu).stack_size, 1);
}

// Every report of the check, in order: position in the condensed string and text.
using Reports = std::vector<std::pair<int, std::string>>;

// Runs the syntax check alone and gathers its callbacks in the order they arrive. The text must
// already be free of blanks, and the positions count from 1.
Reports check(const std::string& condensed, const std::vector<std::string>& names) {
  Reports out;
  zav::fparse::FP_CHECK_SYNTAX(condensed, names, [&](std::int32_t p, std::string_view t) {
    out.emplace_back(p, std::string(t));
  });
  return out;
}

// The check goes on after an error, so one slip may give several reports, and not always from left
// to right: sin() reports position 5 before 4. In 1.2.3 the number 1.2 ends at the second point,
// so .3 counts as a new operand without an operator.
TEST(FunctionParser, SyntaxCheckReportsEveryError) {
  struct Case {
    const char* condensed;
    Reports reports;
  };
  const Case cases[] = {
      {"1e", {{1, "Invalid number format:  1e"}}},
      {".", {{1, "Invalid number format:  ."}}},
      {"1e+*MU", {{1, "Invalid number format:  1e+"}}},
      {"1.2.3", {{4, "Missing operator"}}},
      {"mu", {{1, "Invalid element: mu"}}},
      {"expo", {{4, "Missing opening parenthesis"}, {4, "Invalid element: o"}}},
      {"MU*-1", {{4, "Multiple operators"}}},
      {"-+MU", {{2, "Multiple operators"}, {2, "Invalid element: "}}},
      {"(MU", {{4, "Missing )"}}},
      {"MU)", {{3, "Mismatched parenthesis"}}},
      {"2MU", {{2, "Missing operator"}, {3, "Invalid element: U"}}},
      {"sin()", {{5, "Invalid element: "}, {4, "Empty parentheses"}}},
      {"", {{1, ""}}},
      {"MU+", {{3, ""}, {4, ""}}},
      {"-", {{2, "Missing operand"}}},
      {"EXP", {{4, "Missing function argument"}}},
      {"MU^^2", {{4, "Multiple operators"}, {4, "Invalid element: "}}},
      {"1e99*MU", {{1, "Invalid number format:  1e99"}}},
      {"MU(2)", {{1, "Invalid element: MU(2"}, {5, "Mismatched parenthesis"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.condensed, kMu), c.reports) << c.condensed;
  // Texts that must pass without a report. 1e-50 is too small for a float and is still accepted,
  // while 1e99 above, beyond the float maximum of about 3.4e38, is rejected. The minus after *
  // needs its parentheses, as MU*-1 above shows.
  for (const char* ok :
       {"MU*(-1)", "-MU", "(-(MU))", "1e-50*MU", "EXP(-MU)/(1+EXP(-MU))", "2.e1", ".5"}) {
    EXPECT_EQ(check(ok, kMu), Reports{}) << ok;
  }
}

// Builds the expected marker line, 120 blanks with a ? in each given column, counted from 1.
std::string marks(std::initializer_list<int> columns) {
  std::string line(120, ' ');
  for (int c : columns) line[static_cast<std::size_t>(c - 1)] = '?';
  return line;
}

// Brings a line to the fixed message width of 120, filling with blanks or cutting.
std::string padded(std::string s) {
  s.resize(120, ' ');
  return s;
}

TEST(FunctionParser, ErrorReportMarksTheColumnOfTheTextAsGiven) {
  // Blanks are removed before the check; the "?" still stands under the
  // minus in the caller's text.
  Compiled r = compile("MU * - 1", kMu);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.message.line(1),
            padded(" *** Error in syntax of function string: Multiple operators"));
  EXPECT_EQ(r.message.line(2), padded(""));
  EXPECT_EQ(r.message.line(3), padded(" MU * - 1"));
  // The minus is character 4 once blanks are removed but character 6 of the given text, and the
  // message prints the text after one leading blank, hence column 7.
  EXPECT_EQ(r.message.line(4), marks({7}));

  // Two reports: line 1 shows the last, line 4 collects both.
  r = compile("sin()", kMu);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.message.line(1),
            padded(" *** Error in syntax of function string: Empty parentheses"));
  EXPECT_EQ(r.message.line(3), padded(" sin()"));
  // The reports at positions 5 and 4 are each moved one column right by the leading blank.
  EXPECT_EQ(r.message.line(4), marks({5, 6}));

  // A report past the end goes just after the last character.
  r = compile("(MU   ", kMu);
  EXPECT_EQ(r.message.line(1), padded(" *** Error in syntax of function string: Missing )"));
  // The text counts as ending at U, character 3, so the mark goes to position 4, which is column
  // 5. The trailing blanks do not move it.
  EXPECT_EQ(r.message.line(4), marks({5}));

  r = compile("    ", kMu);
  EXPECT_EQ(r.status, 4);
  // The report for an empty formula has no text of its own, so the line ends at the colon.
  EXPECT_EQ(r.message.line(1), padded(" *** Error in syntax of function string:"));
  EXPECT_EQ(r.message.line(4), marks({2}));

  r = compile("2MU", kMu);
  EXPECT_EQ(r.message.line(4), marks({3, 4}));  // under the M, then the U
}

TEST(FunctionParser, LongTextsAreCutToTheMessageBlock) {
  const std::string text = "MU+" + std::string(150, ' ') + "mu";  // error at column 154
  const Compiled r = compile(text, kMu);
  EXPECT_EQ(r.status, 4);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(r.message.line(k).size(), 120u) << k;
  // Only the first 119 characters fit after the leading blank, so the faulty mu is no longer
  // visible.
  EXPECT_EQ(r.message.line(3), padded(" MU+"));
  // The true column lies beyond the line, so the mark is held at the last column instead of being
  // lost.
  EXPECT_EQ(r.message.line(4), marks({120}));
  const Compiled long_name = compile(std::string(200, 'x'), kMu);
  EXPECT_EQ(long_name.message.line(1).size(), 120u);
  // The fixed part takes 58 characters, which leaves room for 62 of the 200 letters.
  EXPECT_EQ(long_name.message.line(1).substr(0, 58),
            " *** Error in syntax of function string: Invalid element: ");
}

TEST(FunctionParser, SlotNumberOutOfRange) {
  FunctionParser parser;
  parser.FP_INIT(2);
  for (int slot : {0, 3}) {
    FP_MESSAGE m;
    m.lines = {"old1", "old2", "old3", "old4"};
    std::int32_t status = -1;
    parser.FP_PARSE_STAT(slot, "MU", kMu, status, m);
    // Status 1 means a bad slot number, in contrast to 4 for a syntax error.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(m.line(1), padded(" *** Parser error: Function number " + std::to_string(slot) +
                                " out of range"));
    EXPECT_EQ(m.line(2), "old2");
    EXPECT_EQ(m.line(4), "old4");
    // This form returns no status. The checks after the loop show that neither valid slot was
    // compiled by mistake.
    parser.FP_PARSE(slot, "MU", kMu);  // no effect
  }
  EXPECT_FALSE(parser.slot(1).compiled);
  EXPECT_FALSE(parser.slot(2).compiled);
}

TEST(FunctionParser, RecompilingASlotReplacesItsCode) {
  FunctionParser parser;
  parser.FP_INIT(5);
  parser.FP_PARSE(3, "MU+1", kMu);
  // The three codes are push MU, push the constant 1, and add.
  EXPECT_EQ(parser.slot(3).n_code, 3);
  parser.FP_PARSE(3, "MU", kMu);
  EXPECT_EQ(parser.slot(3).code, (std::vector<std::int8_t>{22}));
  // The constant 1 of the earlier formula must not survive, and the stack shrinks from two places
  // to one.
  EXPECT_TRUE(parser.slot(3).consts.empty());
  EXPECT_EQ(parser.slot(3).stack.size(), 1u);
  EXPECT_FALSE(parser.slot(4).compiled);  // fresh slots have no arrays
  EXPECT_TRUE(parser.slot(4).code.empty());
}

// Calls the failure routine directly, so no allocation has to fail. It ends the process, which is
// why it runs as a death test in a child.
TEST(FunctionParserDeathTest, FailedByteCodeAllocationStopsWith16) {
  EXPECT_EXIT(zav::fparse::byte_code_alloc_failure(), testing::ExitedWithCode(16), "");
}

}  // namespace
