// The model description, reduced-rank and structure listings of the
// two-trait model, with the lines worked out by hand from its section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.h"
#include "prep/model/model_summary.h"
#include "prep/model/print_model_struct.h"
#include "prep/model/reduced_rank_summary.h"

namespace zp = zav::prep;

namespace zav_test {

namespace {

// A listing line built from texts at 1-based columns.
struct Line {
  std::string s;
  // Columns count from 1, so col must be at least 1 or the subtraction wraps around. The line is
  // padded with blanks as far as the text reaches, then the text overwrites what stands there:
  // at(31, "2") on an empty line gives 30 blanks and a 2. Returning the line itself allows calls
  // to be chained.
  Line& at(std::size_t col, const std::string& text) {
    if (s.size() < col - 1 + text.size()) s.resize(col - 1 + text.size(), ' ');
    s.replace(col - 1, text.size(), text);
    return *this;
  }
};

// Takes a copy, so the caller's string is untouched. A line of blanks becomes empty, which is why
// "" in an expected block matches a blank listing line.
std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The lines of the captured output without trailing blanks.
std::vector<std::string> out_lines(const std::string& out) {
  std::vector<std::string> v;
  for (auto& l : lines_of(out)) v.push_back(rtrim(l));
  return v;
}

// True when `want` stands in `got` as consecutive lines.
bool has_block(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  // Adding on the left avoids an unsigned subtraction that would wrap when the block is longer
  // than the output. Only the expected lines are trimmed here, so the output must already have
  // passed through out_lines. An empty block matches at once.
  for (std::size_t i = 0; i + want.size() <= got.size(); ++i) {
    bool ok = true;
    // Stops at the first line that differs, then the outer loop tries the next starting line.
    for (std::size_t k = 0; k < want.size() && ok; ++k) ok = got[i + k] == rtrim(want[k]);
    if (ok) return true;
  }
  return false;
}

// The base fixture has already run ZAVINT on the two-trait section, so each test starts from an
// interpreted model and adds only the directive values the listings need.
class TwoTraitListings : public TwoTraitModel {
 protected:
  zp::DirectiveValues in_;
  void SetUp() override {
    TwoTraitModel::SetUp();
    // One flag for each of the seven real inputs y1 to x2, all off. A test can then switch on a
    // single variable by its input number.
    in_.MIXTURE_FLAG.assign(7, 0);
    in_.ISCALE = 1;
  }
};

}  // namespace

// The model is completed before it is summarised, as the summary reads the same state. The
// expected blocks place each label, type, input number and matrix number in the column of its
// effect.
TEST_F(TwoTraitListings, ModelDescription) {
  testing::internal::CaptureStdout();
  zp::COMPLETE_MODEL(d_, st_, in_);
  zp::MODEL_SUMMARY(run_, d_, st_);
  const auto got = out_lines(testing::internal::GetCapturedStdout());
  // Summary rows: trait 1 has effects without intercept, trait 2 none.
  EXPECT_TRUE(has_block(
      got, {" y1             1       3         0        4       3(    1)       1(    1)"
            "       2(    0)",
            " y2             2       0         0        2        4           2           2"}));
  // Trait 1 does not fit one block: x2(pe) opens a second one without labels.
  const std::vector<std::string> t1 = {
      Line{}
          .at(2, "Trait / effect :")
          .at(20, "y1       = ")
          .at(31, "herd + ")
          .at(38, "animal + ")
          .at(47, "pe   + ")
          .at(54, "age  + ")
          .at(61, "age(sex) + ")
          .at(77, "x1(pe) + ")
          .s,
      Line{}
          .at(2, "Type           :")
          .at(20, "NOR")
          .at(31, "F")
          .at(38, "R")
          .at(47, "R")
          .at(54, "FR")
          .at(61, "FR")
          .at(77, "RR")
          .s,
      Line{}
          .at(2, "Input no.      :")
          .at(20, "R1")
          .at(31, "I1")
          .at(38, "I3")
          .at(47, "I5")
          .at(54, "R4")
          .at(61, "R4(I2)")
          .at(77, "R6(I5)")
          .s,
      Line{}.at(2, "Random mat. no.:").at(38, "1").at(47, "2").at(77, "2").s,
      "",
      Line{}.at(31, "x2(pe) + ").at(44, "e / w1").s,
      Line{}.at(31, "RR").at(44, "R   W").s,
      Line{}.at(31, "R7(I5)").at(48, "R3").s,
      Line{}.at(31, "2").s,
  };
  // In the input row, R4(I2) is real input 4, age, nested in integer input 2, sex. The matrix row
  // has entries only under effects with a random matrix: 1 for animal, 2 for pe and for the
  // regressions nested in pe.
  EXPECT_TRUE(has_block(got, t1));
  // The section gives trait 2 the effects "1[2] 3 4", and the repeat makes herd appear twice, so
  // there are four. All of them fit one block here. The animal, dam and dim(animal) columns all
  // refer to matrix 1.
  const std::vector<std::string> t2 = {
      Line{}
          .at(2, "Trait / effect :")
          .at(20, "y2       = ")
          .at(31, "herd + ")
          .at(38, "herd + ")
          .at(45, "animal + ")
          .at(54, "dam  + ")
          .at(61, "dim  + ")
          .at(68, "dim(animal) + ")
          .at(87, "e")
          .s,
      Line{}
          .at(2, "Type           :")
          .at(20, "NOR")
          .at(31, "F")
          .at(38, "F")
          .at(45, "R")
          .at(54, "R")
          .at(61, "FR")
          .at(68, "RR")
          .at(87, "R")
          .s,
      Line{}
          .at(2, "Input no.      :")
          .at(20, "R2")
          .at(31, "I1")
          .at(38, "I1")
          .at(45, "I3")
          .at(54, "I4")
          .at(61, "R5")
          .at(68, "R5(I3)")
          .s,
      Line{}.at(2, "Random mat. no.:").at(45, "1").at(54, "1").at(68, "1").s,
  };
  EXPECT_TRUE(has_block(got, t2));
  EXPECT_EQ(run_.line_count, 34);  // no page was full
  // The model line of trait 1 starts with "1 3": real input 1 is the trait y1 and real input 3 is
  // its weight, w1. Trait 2 has 0 in that place and shows no weight.
  EXPECT_EQ(st_.MODEL(1).wgt_name.trimmed(), "w1");
  EXPECT_EQ(st_.MODEL(1).trait_type, 1);
}

// Mixture, cure and GLMM settings complete the trait types and partners.
TEST_F(TwoTraitListings, ModelDescriptionCompletesTraitTypes) {
  in_.MIXTURE_FLAG(4) = 1;  // age
  // The values are the sequence trait's input 2, the mixture trait's input 1, the subject 3 and
  // the sequence 4. Each trait ends up pointing to the other.
  in_.CURE_SPEC = {zp::CureSpec{2, 1, 3, 4}};
  // Set by hand, since the model section carries no GLMM line. It lets the test see both the GLMM
  // defaults and which trait type wins.
  st_.MODEL(2).l_glmm = true;
  testing::internal::CaptureStdout();
  zp::COMPLETE_MODEL(d_, st_, in_);
  zp::MODEL_SUMMARY(run_, d_, st_);
  const auto got = out_lines(testing::internal::GetCapturedStdout());
  const auto& m1 = st_.MODEL(1);
  const auto& m2 = st_.MODEL(2);
  EXPECT_EQ(m1.trait_type, 8);  // mixture trait of the $CURE line
  EXPECT_EQ(m1.seq_t_inp_no, 2);
  EXPECT_EQ(m1.seq_trait, 2);
  EXPECT_EQ(m1.seq_t_rci, 6);
  EXPECT_EQ(m2.trait_type, 7);  // its sequence trait; the cure rule comes after GLMM
  EXPECT_TRUE(m2.l_cure);
  // Compared as one vector, so a failure prints all five values together: mixture input 1, subject
  // 3, sequence 4, mixture trait 1 and position 5.
  EXPECT_EQ(
      (std::vector<std::int32_t>{m2.mix_t_inp_no, m2.subject, m2.seq, m2.mix_trait, m2.mix_t_rci}),
      (std::vector<std::int32_t>{1, 3, 4, 1, 5}));
  EXPECT_EQ(in_.GLMM_MAXIT, 2);
  // This is 1.0e-5 rounded to single precision and widened to double. The comparison is exact, so
  // the double literal 1e-5 would not match.
  EXPECT_EQ(in_.GLMM_CRIT, 9.999999747378752e-06);
  EXPECT_TRUE(m1.l_mixture);
  EXPECT_EQ(m1.mix_inp_no, 4);
  EXPECT_EQ(m1.mix_rci, 1);
  EXPECT_EQ(m1.mix_name.trimmed(), "age");
  // The first two regressions of trait 1, age and age(sex), both use the flagged variable, so both
  // are marked.
  EXPECT_TRUE(m1.reg_mixture(1) && m1.reg_mixture(2));
  // The mixture row under the two regressions on age, and the type codes.
  EXPECT_TRUE(has_block(got, {Line{}.at(2, "Mixture var.   :").at(54, " M").at(61, " M").s}));
  // The type code of the trait changes from NOR to M-L, while the codes of its effects stay as in
  // the plain model.
  EXPECT_TRUE(has_block(got, {Line{}
                                  .at(2, "Type           :")
                                  .at(20, "M-L")
                                  .at(31, "F")
                                  .at(38, "R")
                                  .at(47, "R")
                                  .at(54, "FR")
                                  .at(61, "FR")
                                  .at(77, "RR")
                                  .s}));
}

TEST_F(TwoTraitListings, ReducedRankAndStructures) {
  // Continues from the count that the model description leaves behind, so page breaks fall where
  // they would when both listings are printed in turn.
  run_.line_count = 34;
  testing::internal::CaptureStdout();
  zp::REDUCED_RANK_SUMMARY(run_, d_, st_, in_);
  const auto got = out_lines(testing::internal::GetCapturedStdout());
  // Rows are traits and columns are matrices. Trait y2 has no effect in matrix 2, so its cell is a
  // dash, whereas y1 does have one and shows 0.
  EXPECT_TRUE(has_block(got, {Line{}.at(39, "CV-matrix no.").s, Line{}.at(39, "------------- ").s,
                              Line{}.at(32, "Trait").at(41, "1").at(47, "2").s,
                              Line{}.at(29, "--------").at(38, " ----  ---- ").s,
                              Line{}.at(31, "y1").at(41, "1").at(47, "0").s,
                              Line{}.at(31, "y2").at(41, "1").at(47, "-").s}));
  EXPECT_TRUE(has_block(
      got, {Line{}.at(38, "Number:").at(46, "1").s, "", Line{}.at(38, "  Trait_1   Trait_2").s,
            Line{}.at(38, " --------  --------").s, Line{}.at(45, "y1").at(55, "y2").s}));
  // Factor 1: reduced rank, pedigree, random-regression table.
  EXPECT_TRUE(has_block(got, {Line{}.at(27, "Matrix no.    1").s, "", "",
                              Line{}.at(27, "Reduced Rank Co-variance matrix").s, "",
                              Line{}.at(27, "Variance structure A(x)G0").s,
                              Line{}.at(27, "Method to form A**(-1): 1 (Sire, Dam - inbreeding)").s,
                              Line{}.at(27, "Pedigree: ped.txt").s}));
  const std::string rr_head =
      "  Col    No.      Name  I-Input     No.       Name  R-Input      Name  R-Input";
  // Four contributions fill three matrix columns. The animal effects of y1 and y2 share column 1,
  // the regression of y2 on dim within animal takes column 2, and dam takes column 3. A real input
  // of 0 goes with a row that has no regression variable.
  EXPECT_TRUE(has_block(
      got,
      {Line{}.at(17, rr_head).s,
       Line{}
           .at(17, "  ---   ----  --------  -------    -----  --------  -------  --------  -------")
           .s,
       Line{}
           .at(20, "1")
           .at(27, "1")
           .at(31, "animal")
           .at(44, "3")
           .at(54, "1")
           .at(59, "y1")
           .at(72, "1")
           .at(92, "0")
           .s,
       Line{}
           .at(20, "1")
           .at(27, "1")
           .at(31, "animal")
           .at(44, "3")
           .at(54, "2")
           .at(59, "y2")
           .at(72, "2")
           .at(92, "0")
           .s,
       Line{}
           .at(20, "2")
           .at(27, "1")
           .at(31, "animal")
           .at(44, "3")
           .at(54, "2")
           .at(59, "y2")
           .at(72, "2")
           .at(78, "dim")
           .at(92, "5")
           .s,
       Line{}
           .at(20, "3")
           .at(27, "2")
           .at(31, "dam")
           .at(44, "4")
           .at(54, "2")
           .at(59, "y2")
           .at(72, "2")
           .at(92, "0")
           .s}));
  // Factor 2 starts a new page; the residual with its group variable.
  EXPECT_TRUE(has_block(got, {Line{}.at(27, "Matrix no.    3").s, Line{}.at(27, "(Residual)").s, "",
                              Line{}.at(27, "Variance structure GROUP").s, "",
                              Line{}.at(27, "Integer variable used for grouping : herd").s, "",
                              Line{}.at(27, "Integer input no.                  :    1").s}));
  // The residual matrix has one column for each trait, so the contributing names are the traits
  // themselves.
  EXPECT_TRUE(has_block(got, {Line{}.at(20, "1").at(27, "1").at(31, "y1").at(44, "1").s,
                              Line{}.at(20, "2").at(27, "2").at(31, "y2").at(44, "2").s}));
  EXPECT_TRUE(has_block(got, {" WARNING WARNING WARNING"}));
  // The fixture set this to 1, so the 0 shows that the summary changes the directive values it is
  // given.
  EXPECT_EQ(in_.ISCALE, 0);
  // The lines compared above already outnumber the 14 between 34 and 48, so the count has
  // restarted at a page break and is no running total.
  EXPECT_EQ(run_.line_count, 48);
}

// Works on the state as ZAVINT left it, without completing the model first, so the values trace
// straight back to the section text.
TEST_F(TwoTraitListings, StructureDump) {
  testing::internal::CaptureStdout();
  zp::PRINT_MODEL_STRUCT(st_, 0);
  const auto got = out_lines(testing::internal::GetCapturedStdout());
  auto has = [&](const std::string& l) { return has_block(got, {l}); };
  EXPECT_TRUE(has(" model(i)%trait_name    : y1"));
  EXPECT_TRUE(has(" model(i)%ef_inp        :        1        2        3        5"));
  // Only the second effect, sex, carries NOINT in the section, hence the single F.
  EXPECT_TRUE(has(" model(i)%intercept     : T F T T"));
  // The section line "2 1 2(0.5)" gives a coefficient only for the second random effect; the first
  // gets 1.
  EXPECT_TRUE(has(" model(i)%r_ef_coeff    :    1.000       0.5000"));
  // "4(0 2)" gives two regressions on age: 0 leaves the first unnested and 2 nests the other in
  // sex. The names are right-justified in fields of 19 characters.
  EXPECT_TRUE(
      has(" model(i)%reg_name_n    :                age           age(sex)             x1(pe)"
          "             x2(pe)"));
  EXPECT_TRUE(has(" rmat(k)%file_name      : ped.txt"));
  EXPECT_TRUE(has(" rmat(k)%type           : PED"));
  EXPECT_TRUE(has(" rmat(k)%cont_rc        :        1        1        2        3"));
  // The name ends the third field of 19 characters, because the third contribution is the
  // regression on dim. The fields before it are blank, and the blank one after it is trimmed away.
  EXPECT_TRUE(has(" rmat(k)%cont_rr_name   : " + std::string(2 * 19 + 15, ' ') + "dim"));
  EXPECT_TRUE(has(" rmat(k)%type           : GROUP"));
  // The pair "1 2" in the section sets the residual covariance of the two traits to zero. Both
  // off-diagonal entries are marked and the variances on the diagonal are not.
  EXPECT_TRUE(has(" rmat(k)%l_rcov_zero      F T T F"));
  EXPECT_TRUE(has(" rmat(k)%cov_mat(i,1:i) :            2    0.000        0.000"));
  EXPECT_TRUE(has(" rmat(k)%n_elem         :            0            0"));
  // l_glmm is false: no GLMM lines; n_obs, r_ef_no and LREG_LEVEL are not shown.
  for (const auto& l : got) {
    EXPECT_EQ(l.find("l_glmm"), std::string::npos);
    EXPECT_EQ(l.find("r_ef_no "), std::string::npos);
    EXPECT_EQ(l.find("LREG"), std::string::npos);
  }
  testing::internal::CaptureStdout();
  // With 3 as the second argument nothing at all is printed, while 0 gave the full dump above.
  zp::PRINT_MODEL_STRUCT(st_, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace zav_test
