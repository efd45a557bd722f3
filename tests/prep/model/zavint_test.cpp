// The model interpretation on two complete models whose records were worked
// out by hand from the model sections below.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.h"

namespace zp = zav::prep;
namespace zm = zav::modelinfo;

namespace {

// Copies into a std::vector so that one EXPECT_EQ compares length and values with a braced list.
// The arrays count from 1, the vector from 0.
template <class T>
std::vector<T> v(const zav::Array1<T>& a) {
  return std::vector<T>(a.begin(), a.end());
}
std::vector<bool> b(const zav::Array1<zm::Logical>& a) {
  std::vector<bool> r;
  for (auto x : a) r.push_back(x);
  return r;
}
std::vector<std::string> names(const zav::Array1<zm::Name8>& a) {
  std::vector<std::string> r;
  for (const auto& x : a) r.emplace_back(x.trimmed());
  return r;
}
using VI = std::vector<std::int32_t>;
using VB = std::vector<bool>;
using VS = std::vector<std::string>;

}  // namespace

namespace zav_test {

// Fixed effects get columns of their own per trait, even on the same input: trait 1 takes 1 and 2,
// trait 2 takes 3 and 4 although all but one of these read input 1. Random effects share a column
// when factor and input agree, so animal is 5 for both traits; dam follows with 6 and pe, in
// factor 2, with 7.
TEST_F(TwoTraitModel, ClassEffectsRandomFactorsAndColumns) {
  EXPECT_EQ(st_.NTRAIT, 2);
  EXPECT_EQ(st_.NRANDOM, 2);
  EXPECT_EQ(st_.MAX_N_EF, 4);
  EXPECT_EQ(st_.MAX_N_FIXED, 2);
  EXPECT_EQ(st_.MAX_N_RANDOM, 2);
  EXPECT_EQ(st_.N_ABSORB_MAX, 0);
  const auto& m1 = st_.MODEL(1);
  const auto& m2 = st_.MODEL(2);
  EXPECT_EQ(m1.trait_inp_no, 1);
  EXPECT_EQ(m1.wgt_inp_no, 3);
  EXPECT_EQ(v(m1.ef_inp), (VI{1, 2, 3, 5}));
  EXPECT_EQ(b(m1.intercept), (VB{true, false, true, true}));
  EXPECT_EQ(v(m2.ef_inp), (VI{1, 1, 3, 4}));  // 1[2]
  EXPECT_EQ(v(m1.r_ef_matno), (VI{1, 2}));
  EXPECT_EQ(v(m2.r_ef_matno), (VI{1, 1}));
  EXPECT_EQ(v(m1.r_ef_coeff), (std::vector<float>{1.0f, 0.5f}));
  // Animal and dam of trait 2 are both in matrix 1, so the second is merged with the one before it
  // and the trait counts one matrix for two effects.
  EXPECT_EQ(b(m2.merge_prev), (VB{false, true}));
  EXPECT_EQ(v(m1.r_ef_no), (VI{3, 4}));
  EXPECT_EQ(m1.n_cv_mat, 2);
  EXPECT_EQ(m2.n_cv_mat, 1);
  EXPECT_EQ(names(m1.f_ef_name), (VS{"herd", "sex"}));
  EXPECT_EQ(names(m2.r_ef_name), (VS{"animal", "dam"}));
  // Fixed columns 1-4, then factor 1 (animal shared by both traits, dam),
  // then factor 2.
  EXPECT_EQ(v(m1.ef_rci), (VI{1, 2, 5, 7}));
  EXPECT_EQ(v(m2.ef_rci), (VI{3, 4, 5, 6}));
  EXPECT_EQ(b(m1.f_intercept), (VB{true, false}));
  EXPECT_EQ(st_.N_WEIGHTED, 1);
  EXPECT_EQ(v(st_.TraitIdWithWeight), (VI{1, 0}));
}

TEST_F(TwoTraitModel, RegressionsAndRealRecordLayout) {
  const auto& m1 = st_.MODEL(1);
  const auto& m2 = st_.MODEL(2);
  EXPECT_EQ(st_.N_REG_TOTAL, 6);
  EXPECT_EQ(st_.MAX_N_REG, 4);
  EXPECT_EQ(v(m1.reg_inp), (VI{4, 4, 6, 7}));
  // The type follows from the effect nested in: 0 for none, 1 for a fixed and 2 for a random
  // effect. Effect 2 is sex, fixed, and effect 4 is pe, random, so effect numbers 0, 2, 4, 4 give
  // types 0, 1, 2, 2; the next line holds the same effects as input numbers.
  EXPECT_EQ(v(m1.reg_type), (VI{0, 1, 2, 2}));
  EXPECT_EQ(v(m1.reg_n_ef_no), (VI{0, 2, 4, 4}));
  EXPECT_EQ(v(m1.reg_n_inp), (VI{0, 2, 5, 5}));
  EXPECT_EQ(v(m1.reg_r_matno), (VI{0, 0, 2, 2}));
  // x1 and x2 come from one level range, so they are levels 1 and 2 of a single regression rather
  // than two regressions.
  EXPECT_EQ(v(m1.reg_n_level), (VI{0, 0, 1, 2}));
  EXPECT_EQ(b(m1.LREG_LEVEL), (VB{false, false, true, true}));
  EXPECT_EQ(m1.reg_name_n(2).trimmed(), "age(sex)");
  EXPECT_EQ(m1.reg_name_n(4).trimmed(), "x2(pe)");
  EXPECT_EQ((VI{m1.n_f_o_reg, m1.n_f_n_reg, m1.n_r_n_reg, m1.n_f_reg}), (VI{1, 1, 2, 2}));
  // The continued line: 5(0 3).
  EXPECT_EQ(v(m2.reg_inp), (VI{5, 5}));
  EXPECT_EQ(v(m2.reg_type), (VI{0, 2}));
  EXPECT_EQ(v(m2.reg_r_matno), (VI{0, 1}));
  EXPECT_EQ(m2.reg_name_n(2).trimmed(), "dim(animal)");
  // Covariables 4, 5, 6, 7 lead the real record, then y1 y2, then w1.
  EXPECT_EQ(st_.N_COV_VARS, 4);
  // Each distinct covariable has one column, in input order: inputs 4, 5, 6, 7 become 1, 2, 3, 4.
  // Age is used twice by trait 1, hence the repeated 1 here and the 2 in n_times.
  EXPECT_EQ(v(m1.reg_rci), (VI{1, 1, 3, 4}));
  EXPECT_EQ(v(m2.reg_rci), (VI{2, 2}));
  EXPECT_EQ(v(m1.n_times), (VI{2, 1, 1}));
  EXPECT_EQ(m1.n_dif_reg, 3);
  EXPECT_EQ(st_.MAX_N_DIF_REG, 3);
  EXPECT_EQ(m1.trait_rci, 5);
  EXPECT_EQ(m2.trait_rci, 6);
  EXPECT_EQ(m1.wgt_rci, 7);
  EXPECT_EQ(m2.wgt_rci, 0);
  EXPECT_EQ(m1.wgt_name.trimmed(), "w1");
  // Positions of the random regressions in their factors' matrices.
  EXPECT_EQ(v(m1.reg_rmat_pos), (VI{0, 0, 2, 2}));
  // dim(animal) is third among the contributions of factor 1, after the animal effects of both
  // traits. This differs from its row 2 in cont_rc, which is renumbered by the reduction.
  EXPECT_EQ(v(m2.reg_rmat_pos), (VI{0, 3}));
  EXPECT_EQ(v(m2.reg_n_level), (VI{0, 1}));
}

TEST_F(TwoTraitModel, ZeroResidualCovarianceAndReduce) {
  EXPECT_EQ(st_.N_ZERO_RCOV, 1);
  EXPECT_EQ(st_.NORCOV(1, 1), 1);
  EXPECT_EQ(st_.NORCOV(1, 2), 2);
  EXPECT_TRUE(st_.LogicalZeroEltR0(2, 1));
  EXPECT_FALSE(st_.LogicalZeroEltR0(1, 1));
  // One value per random effect.
  EXPECT_EQ(v(st_.MODEL(1).reduce), (VI{0, 0, 1, 0}));
  // Zeros stand at the fixed effects. The values 1 from trait 1 and 1, 2 from trait 2 come back as
  // {1, 1, 2} in the record of factor 1.
  EXPECT_EQ(v(st_.MODEL(2).reduce), (VI{0, 0, 1, 2}));
}

TEST_F(TwoTraitModel, SharedFactorRecord) {
  // Two random factors and the residual, which comes last. A wrong size ends the test before a
  // record is indexed.
  ASSERT_EQ(st_.RMAT.size(), 3);
  const auto& r = st_.RMAT(1);
  EXPECT_EQ(r.type.trimmed(), "PED");
  EXPECT_EQ(r.method, 1);
  EXPECT_EQ(r.file_name.trimmed(), "ped.txt");
  EXPECT_TRUE(r.l_sol_pev);
  // n_traits is 3 in a two-trait model because it counts trait and effect pairs: animal for trait
  // 1, animal and dam for trait 2. The regression on dim makes four contributions, and the
  // reduction puts both animal effects on row 1, which leaves three rows.
  EXPECT_EQ((VI{r.n_traits, r.n_r_eff, r.n_cont, r.n_rc, r.n_trait_blk, r.n_random_id}),
            (VI{3, 3, 4, 3, 2, 2}));
  EXPECT_EQ(v(r.trait_no), (VI{1, 2, 2}));
  EXPECT_EQ(b(r.merge_prev), (VB{false, false, true}));
  EXPECT_EQ(v(r.r_eff_inp), (VI{3, 3, 4}));
  EXPECT_EQ(v(r.reduce), (VI{1, 1, 2}));
  EXPECT_TRUE(r.l_reduce);
  EXPECT_EQ(v(r.trait_blk_size), (VI{1, 2, 1}));
  EXPECT_EQ(v(r.trait_blk_start), (VI{1, 2, 0}));
  // Rows renumbered within the trait blocks.
  EXPECT_EQ(v(r.cont_rc), (VI{1, 1, 2, 3}));
  EXPECT_EQ(v(r.cont_rc1), (VI{1, 1, 1, 1}));
  EXPECT_EQ(v(r.cont_t_no), (VI{1, 2, 2, 2}));
  EXPECT_EQ(v(r.cont_eff), (VI{1, 1, 1, 2}));
  EXPECT_EQ(v(r.cont_eff_rci), (VI{5, 5, 5, 6}));
  EXPECT_EQ(v(r.cont_rr_inp), (VI{0, 0, 5, 0}));
  EXPECT_EQ(v(r.cont_rr_rci), (VI{0, 0, 2, 0}));
  EXPECT_EQ(b(r.cont_rr_eff), (VB{false, false, true, false}));
  EXPECT_EQ(names(r.cont_id_name), (VS{"animal", "animal", "animal", "dam"}));
  EXPECT_EQ(v(r.random_id_inp), (VI{3, 4}));
  EXPECT_EQ(v(r.r_id_rci), (VI{5, 6}));
  EXPECT_EQ(v(r.t_r_id_rci), (VI{5, 5, 6}));
  EXPECT_EQ(v(r.n_rr), (VI{0, 1, 0}));
  EXPECT_EQ(r.m_n_rr, 1);
  EXPECT_TRUE(r.l_rr);
  EXPECT_EQ(v(r.t_no), (VI{1, 2, 0}));
  EXPECT_EQ(r.cov_mat.rows(), 3);
}

TEST_F(TwoTraitModel, LevelRangeFactorAndResidual) {
  const auto& r = st_.RMAT(2);
  EXPECT_EQ(r.type.trimmed(), "SNP");  // the "L" range nested within pe
  EXPECT_EQ((VI{r.n_traits, r.n_cont, r.n_rc}), (VI{1, 3, 2}));
  // The intercept has row 1; x1 and x2 share row 2 and are told apart by their level in cont_rc1.
  // Three contributions thus need two rows, while n_rr still counts both regressions.
  EXPECT_EQ(v(r.cont_rc), (VI{1, 2, 2}));
  EXPECT_EQ(v(r.cont_rc1), (VI{1, 1, 2}));
  EXPECT_EQ(v(r.cont_coeff), (std::vector<double>{0.5, 0.5, 0.5}));
  EXPECT_EQ(names(r.cont_rr_name), (VS{"", "x1", "x2"}));
  EXPECT_EQ(v(r.n_rr), (VI{2}));
  EXPECT_FALSE(r.l_reduce);
  EXPECT_EQ(st_.N_RANDOM_NO_QTL, 2);

  const auto& e = st_.RMAT(3);
  EXPECT_EQ(e.type.trimmed(), "GROUP");
  EXPECT_EQ(e.grp_inp, 1);
  EXPECT_EQ(e.grp_name.trimmed(), "herd");
  EXPECT_EQ((VI{e.n_rc, e.n_traits}), (VI{2, 2}));
  EXPECT_EQ(v(e.trait_inp), (VI{1, 2}));
  EXPECT_EQ(names(e.t_name), (VS{"y1", "y2"}));
  EXPECT_TRUE(e.l_rcov_zero(1, 2));
  EXPECT_FALSE(e.l_rcov_zero(2, 2));
}

class OneTraitAnimalModel : public ModelDirTest {};

TEST_F(OneTraitAnimalModel, RecordsAndTables) {
  auto d = directive(11, {"herd", "animal"}, {"weight"});
  zp::VarStrSpec ped;
  ped.vs_factor = 1;
  ped.vs_method = 2;
  ped.vs_type = "PED";
  ped.vs_file1 = "pedigree";
  d.VAR_STR_TABLE = {ped};
  interpret(d, section({"1", "1 0 2 1 2", "1 1", "0", "0"}));
  const auto& m = st_.MODEL(1);
  EXPECT_EQ(m.trait_name.trimmed(), "weight");
  EXPECT_EQ(m.trait_rci, 1);
  EXPECT_EQ(v(m.ef_rci), (VI{1, 2}));
  EXPECT_EQ(m.n_reg, 0);
  const auto& r = st_.RMAT(1);
  EXPECT_EQ((VI{r.n_traits, r.n_cont, r.n_rc, r.n_random_id}), (VI{1, 1, 1, 1}));
  EXPECT_EQ(r.type.trimmed(), "PED");
  EXPECT_EQ(r.method, 2);
  // No $VAR_STR entry names factor 2, the residual, and its type comes out as I.
  EXPECT_EQ(st_.RMAT(2).type.trimmed(), "I");
  EXPECT_EQ(st_.RMAT(2).n_rc, 1);

  const auto lines = lines_of(zav_log());
  const std::vector<std::string> expect = {
      " ",
      " ",
      " ",
      "   No of traits in the analysis",
      " " + zp::model_io::list_int(1),
      " 1 0 2 1 2",
      " ",
      "   Class effects",
      " ",
      " Trait,weight and classification effect in models of Gaussian traits",
      " 1 0 2 1 2",
      " ",
      "   Random effects per submodel",
      " 1 1",
      "    1    1",
  };
  // Stops before lines[k] could run past a short log. Only the head of the log is compared line by
  // line; the tables after it are searched for below.
  ASSERT_GE(lines.size(), expect.size());
  for (std::size_t k = 0; k < expect.size(); ++k) EXPECT_EQ(lines[k], expect[k]) << "line " << k;
  const std::string log = zav_log();
  // No regressions: no covariable table; the class and random tables.
  EXPECT_EQ(log.find("Covariables"), std::string::npos);
  EXPECT_NE(log.find(" I-Input-no for Classification Variables\n \n   Trait  |   1   2\n"
                     " -------- |  --- ---\n weight   |   1   2\n"),
            std::string::npos);
  EXPECT_NE(log.find(" Trait    |   1\n -------- |  ---\n weight   |   1\n"), std::string::npos);
}

}  // namespace zav_test

namespace zav_test {

class AbsorbedAndWideTables : public ModelDirTest {};

// Task 12 with absorbed effects (the first absorption line has fewer than
// three items, or it would be taken as a model line), and a trait with eight regressions whose
// wide lines wrap after seven values.
TEST_F(AbsorbedAndWideTables, ZavLogTables) {
  auto d = directive(12, {"herd", "sex", "animal"},
                     {"y1", "y2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10"});
  // Trait 1 absorbs one effect, input 1; trait 2 absorbs two, inputs 1 and 2. Each model then
  // keeps animal as its only class effect. 8 [3:10,0] gives trait 1 the eight real inputs 3 to 10
  // as overall regressions, and trait 2 has none.
  interpret(d, section({"2", "1 1", "2 1 2", "1 0 1 3", "2 0 1 3", "1 1", "1 1", "8 [3:10,0]", "0",
                        "0"}));
  EXPECT_EQ(st_.N_ABSORB_MAX, 2);
  EXPECT_EQ(v(st_.MODEL(2).a_ef_rci), (VI{1, 2}));
  EXPECT_EQ(st_.MODEL(2).a_ef_name(2).trimmed(), "sex");
  const auto lines = lines_of(zav_log());
  // Compares whole lines, trailing blanks included. The bound adds want.size() to i because
  // subtracting it from lines.size() would wrap around for a block longer than the log.
  auto block = [&](const std::vector<std::string>& want) {
    for (std::size_t i = 0; i + want.size() <= lines.size(); ++i) {
      bool ok = true;
      for (std::size_t k = 0; k < want.size() && ok; ++k) ok = lines[i + k] == want[k];
      if (ok) return true;
    }
    return false;
  };
  EXPECT_TRUE(block({"    1    1", "    2    1    2"}));  // the absorption lines
  EXPECT_TRUE(block(
      {"   Effects to be absorbed         ", " ", std::string(16, ' ') + "Effect     ",
       "           ----------------", "    Trait      Name I-Input", " --------  -------- -------",
       " y1        herd        1   ", " y2        herd        1   ", "sex         2   ", " "}));
  const std::string wide = " Trait                 ";
  EXPECT_TRUE(block({wide + "      1        2        3        4        5        6        7  ", "",
                     std::string(23, ' ') + "      8  "}));
  // Inputs 3 to 9 fill the seven places of the line. The eighth value, 10, follows after an empty
  // line, indented by 23 blanks, the width of the row label, so that it stands under the first
  // column.
  EXPECT_TRUE(block(
      {" y1       | F-input   |      3        4        5        6        7        8        9  ", "",
       std::string(23, ' ') + "     10  "}));
  EXPECT_TRUE(block({" Total no of covariables  " + zp::model_io::list_int(8),
                     " No of fixed covariables  " + zp::model_io::list_int(8),
                     " No of random covariables " + zp::model_io::list_int(0)}));
}

}  // namespace zav_test
