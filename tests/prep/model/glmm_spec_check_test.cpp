// The GLMM specification check: stored names and texts, and the error
// blocks it prints for a table of family, link and user-function lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modelinfo/glmm_user_parse.h"
#include "prep/model/glmm_spec_check.h"
#include "prep/model/model_io.h"

namespace zp = zav::prep;
namespace zm = zav::modelinfo;

namespace {

// Builds a specification from already separated fields, so the check can be tested without the
// directive reader. The source line is left unset.
zp::GlmmSpec spec(std::int32_t trait, std::string family, std::string link, std::int32_t offset = 0,
                  float cf = 0.5f) {
  zp::GlmmSpec g;
  g.trait = trait;
  g.family = std::move(family);
  g.link = std::move(link);
  g.offset_inp = offset;
  g.corr_fact = cf;
  return g;
}

// Keeps the model state beside the error count and the text, because several tests look at what
// was stored even after an error.
struct CheckResult {
  zp::ModelState st;
  std::int32_t nerr = 0;
  std::string out;
};

// The model table must be allocated for ntrait traits before the check, which writes into it.
// Capturing starts after the allocation, so the text returned is what the check itself printed.
CheckResult run_check(std::int32_t ntrait, std::vector<zp::GlmmSpec> list) {
  CheckResult r;
  zav::RunContext run("ZAV1");
  std::int32_t status = 0;
  r.st.NTRAIT = ntrait;
  zm::MODEL_ALLOC(run, r.st.MODEL, ntrait, status);
  zp::DirectiveInfo d;
  d.GLMM_SPEC_LIST = std::move(list);
  testing::internal::CaptureStdout();
  zp::GLMM_SPEC_CHECK(d, r.st, r.nerr);
  // Moves text still waiting in the C output buffer to the captured stream before it is read back.
  std::fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

// Uses the formatter of model_io, so the expected lines follow its field width instead of
// repeating it here.
std::string li(std::int32_t k) {
  return zav::prep::model_io::list_int(k);
}

// Cuts the text to 60 characters, right-justifies it there, and puts the number right-justified in
// the next four columns, which holds for k from 1 to 99. The 57-character variance message gets
// three leading blanks, then three blanks and the digit, giving a line of 64.
std::string pad60(const std::string& t, int k) {
  std::string s = t.substr(0, 60);
  return std::string(60 - s.size(), ' ') + s + std::string(k < 10 ? 3 : 2, ' ') + std::to_string(k);
}

}  // namespace

TEST(GlmmSpecCheck, BuiltInNamesAndDefaults) {
  auto r = run_check(2, {spec(1, "POISSON", "LOG", 4, 0.25f)});
  EXPECT_EQ(r.nerr, 0);
  EXPECT_EQ(r.out, "");
  const auto& m = r.st.MODEL(1);
  EXPECT_TRUE(m.l_glmm);
  EXPECT_EQ(m.var_fn.trimmed(), "POISSON");
  EXPECT_EQ(m.var_f.trimmed(), "MU");
  EXPECT_EQ(m.deviance.trimmed(), "2*(Y*LOG(Y/MU)-(Y-MU))");
  EXPECT_EQ(m.link_f.trimmed(), "LOG(MU)");
  EXPECT_EQ(m.invlink_f.trimmed(), "EXP(ETA)");
  EXPECT_EQ(m.offset_inp, 4);
  // 0.25 is exact in binary, so plain equality is enough.
  EXPECT_EQ(m.corr_fact, 0.25f);
  // A trait without a GLMM line gets the NORMAL and IDENTITY texts.
  const auto& n = r.st.MODEL(2);
  EXPECT_FALSE(n.l_glmm);
  // The function name stays blank although the texts below are filled in, so a blank name goes
  // with a default and not with a chosen family.
  EXPECT_TRUE(n.var_fn.blank());
  EXPECT_EQ(n.var_f.trimmed(), "1");
  EXPECT_EQ(n.deviance.trimmed(), "(Y-MU)**2");
  EXPECT_EQ(n.dlink_f.trimmed(), "1");
  EXPECT_EQ(n.invlink_f.trimmed(), "ETA");
}

TEST(GlmmSpecCheck, UserFunctionsAreSplitAndStored) {
  // The variance part carries two texts and the link part three. Only commas outside inner
  // brackets separate them, so (Y-MU)**2 and LOG(MU) arrive whole.
  auto r = run_check(1, {spec(1, "USER(MU,(Y-MU)**2)", "USER(LOG(MU),1/MU,EXP(ETA))")});
  EXPECT_EQ(r.nerr, 0);
  EXPECT_EQ(r.out, "");
  const auto& m = r.st.MODEL(1);
  EXPECT_EQ(m.var_fn.trimmed(), "USER");
  EXPECT_EQ(m.var_f.trimmed(), "MU");
  EXPECT_EQ(m.deviance.trimmed(), "(Y-MU)**2");
  EXPECT_EQ(m.link_fn.trimmed(), "USER");
  EXPECT_EQ(m.link_f.trimmed(), "LOG(MU)");
  EXPECT_EQ(m.dlink_f.trimmed(), "1/MU");
  EXPECT_EQ(m.invlink_f.trimmed(), "EXP(ETA)");

  // The analysis programs compile them into the slots of trait 1.
  zav::fparse::FunctionParser fp;
  // Starts nonzero so that the 0 below must have been set by the parser.
  std::int32_t status = -1;
  // Must follow the check, since it compiles the texts the check has stored in the model table.
  zm::GLMM_USER_PARSE(fp, r.st.MODEL, 1, status);
  EXPECT_EQ(status, 0);
  // The slot numbers are 1 for the variance, 3 for the link derivative, 4 for the inverse link and
  // 5 for the deviance, which takes two arguments: (3 - 1)**2 = 4.
  EXPECT_FLOAT_EQ(fp.FP_EVAL(1, {2.0f}), 2.0f);        // variance MU
  EXPECT_FLOAT_EQ(fp.FP_EVAL(5, {3.0f, 1.0f}), 4.0f);  // deviance (Y-MU)**2
  EXPECT_FLOAT_EQ(fp.FP_EVAL(3, {4.0f}), 0.25f);       // 1/MU
  EXPECT_FLOAT_EQ(fp.FP_EVAL(4, {0.0f}), 1.0f);        // EXP(ETA)
}

// The name becomes part of the generated test name, so it must be unique in the table and made of
// letters, digits or underscores.
struct ErrorCase {
  std::string name;
  std::int32_t ntrait;
  std::vector<zp::GlmmSpec> list;
  std::int32_t nerr;
  std::vector<std::string> lines;  // expected lines of the listing, in order
};

class GlmmSpecErrors : public ::testing::TestWithParam<ErrorCase> {};

// Each search starts where the last match ended, which enforces the order but allows other lines
// in between. The added newline ties a match to the end of a line, not to its start.
TEST_P(GlmmSpecErrors, PrintsBlocksAndCounts) {
  const auto& c = GetParam();
  auto r = run_check(c.ntrait, c.list);
  EXPECT_EQ(r.nerr, c.nerr);
  std::size_t from = 0;
  for (const auto& l : c.lines) {
    const auto at = r.out.find(l + "\n", from);
    ASSERT_NE(at, std::string::npos) << "missing line: [" << l << "]\n" << r.out;
    from = at + l.size();
  }
}

// With two traits the valid numbers are 1 and 2, so 0 and 3 give two errors. Names are
// case-sensitive: "logit" is not the built-in LOGIT, and "mu" is not the variable MU. In the last
// case "1/" lacks an operand, and its message is longer than 60 characters, so the listing ends it
// at "function fo".
INSTANTIATE_TEST_SUITE_P(
    Table, GlmmSpecErrors,
    ::testing::Values(
        ErrorCase{"RepeatedTrait",
                  2,
                  {spec(2, "POISSON", "LOG"), spec(2, "GAMMA", "LOG")},
                  1,
                  {" ", " ERROR - Repeated GLMM specification for trait no.: " + li(2)}},
        ErrorCase{"TraitOutOfRange",
                  2,
                  {spec(0, "POISSON", "LOG"), spec(3, "POISSON", "LOG")},
                  2,
                  {" ERROR - GLMM specification for trait no.:          " + li(0),
                   "       Number of traits in this analysis:           " + li(2),
                   " ERROR - GLMM specification for trait no.:          " + li(3)}},
        ErrorCase{"LowerCaseVariable",
                  1,
                  {spec(1, "USER(mu,(Y-MU)**2)", "LOG")},
                  1,
                  {" ", pad60("ERROR - In user specified Variance function for trait no.", 1)}},
        ErrorCase{"UnknownFamily",
                  1,
                  {spec(1, "POISON", "LOG")},
                  1,
                  {" ", " ERROR - Specified variance function POISON for trait " + li(1),
                   "         is not implemented. Try to specify the variance function as a",
                   "         USER defined function", " "}},
        ErrorCase{"UnknownLink",
                  1,
                  {spec(1, "NORMAL", "logit")},
                  1,
                  {" ERROR - Specified link function logit for trait " + li(1),
                   "         Try to specify the link function as a"}},
        ErrorCase{
            "DerivativeTextCut",
            1,
            {spec(1, "NORMAL", "USER(LOG(MU),1/,EXP(ETA))")},
            1,
            {pad60("ERROR - In user specified 1st derivative of link function for trait no.", 1)}}),
    [](const auto& info) { return info.param.name; });

TEST(GlmmSpecCheck, UserErrorPrintsParserMessageEndingWithMarks) {
  auto r = run_check(1, {spec(1, "USER(mu,(Y-MU)**2)", "LOG")});
  ASSERT_EQ(r.nerr, 1);
  // The error line, then the parser's four message lines, the last with "?".
  std::vector<std::string> lines;
  std::size_t p = 0, q;
  // Collects only lines closed by a newline; text after the last one would be dropped.
  while ((q = r.out.find('\n', p)) != std::string::npos) {
    lines.push_back(r.out.substr(p, q - p));
    p = q + 1;
  }
  // The six lines are one blank line, the error line and the four parser lines, so index 5 is the
  // last.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], pad60("ERROR - In user specified Variance function for trait no.", 1));
  EXPECT_NE(lines[5].find('?'), std::string::npos);
  // The string is stored all the same.
  EXPECT_EQ(r.st.MODEL(1).var_f.trimmed(), "mu");
}
