// Equation counting and restrictions against a model whose equations are
// laid out by hand:
//   trait 1: herd (4 levels), sex (2), a NOINT effect (3); regressions age
//            overall, age nested in herd, weight nested in sex
//            equations 1-4 herd, 5-6 sex, 7-9 NOINT, 10 age, 11-14 age in
//            herd, 15-16 weight in sex
//   trait 2: one absorbed effect; herd (4), an effect without levels; age
//            nested in herd: 17-20 herd, 21-24 age in herd
//   random:  1 type I, 2 equations per level, 10 levels: 25-44
//            2 type PED, method 6, fixed phantom groups, 2 x 50: 45-144
//            3 ABS_QTL on the levels of effect 2, outside the MME
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/child_output.h"
#include "modelinfo/count_equations.h"
#include "modelinfo/eq_restrictions.h"
#include "test_util.h"

namespace zm = zav::modelinfo;

namespace {

void trait(zm::ModelRecord& m, std::int32_t n_absorb, std::vector<bool> intercept,
           std::vector<std::array<std::int32_t, 3>> regs) {  // type, rci, nesting effect
  m.n_absorb = n_absorb;
  m.n_ef = m.n_fixed = static_cast<std::int32_t>(intercept.size());
  m.intercept.assign(m.n_ef);
  for (std::size_t e = 0; e < intercept.size(); ++e)
    m.intercept(e + 1) = static_cast<bool>(intercept[e]);
  m.n_reg = static_cast<std::int32_t>(regs.size());
  m.reg_type.assign(m.n_reg);
  m.reg_rci.assign(m.n_reg);
  m.reg_n_ef_no.assign(m.n_reg);
  for (std::size_t j = 0; j < regs.size(); ++j) {
    m.reg_type(j + 1) = regs[j][0];
    m.reg_rci(j + 1) = regs[j][1];
    m.reg_n_ef_no(j + 1) = regs[j][2];
  }
}

zm::ModelInfo hand_model(std::int32_t imethod) {
  zm::ModelInfo mi;
  mi.IMETHOD = imethod;
  mi.NTRAIT = 2;
  mi.MAX_N_EF = 3;
  mi.MAX_N_REG = 3;
  mi.NRANDOM = 3;
  mi.n_fixed_levels = 24;
  mi.MODEL.assign(2);
  trait(mi.MODEL(1), 0, {true, true, false}, {{0, 1, 0}, {1, 1, 1}, {1, 2, 2}});
  trait(mi.MODEL(2), 1, {true, true}, {{1, 1, 1}});
  mi.NLEV.assign(2, 3);
  mi.NBEGF.assign(2, 3);
  mi.NBEGREG.assign(2, 3);
  const std::int32_t nlev[2][3] = {{4, 2, 3}, {4, 0, 0}}, nbegf[2][3] = {{0, 4, 6}, {16, 20, 0}},
                     nbegreg[2][3] = {{9, 10, 14}, {20, 0, 0}};
  for (int t = 1; t <= 2; ++t)
    for (int e = 1; e <= 3; ++e) {
      mi.NLEV(t, e) = nlev[t - 1][e - 1];
      mi.NBEGF(t, e) = nbegf[t - 1][e - 1];
      mi.NBEGREG(t, e) = nbegreg[t - 1][e - 1];
    }
  mi.RMAT.assign(4);
  mi.RMAT(1).type = "I";
  mi.RMAT(1).n_rc = 2;
  mi.RMAT(2).type = "PED";
  mi.RMAT(2).method = 6;
  mi.RMAT(2).n_rc = 2;
  mi.RMAT(2).n_phg = 3;
  mi.RMAT(3).type = "ABS_QTL";
  mi.RMAT(3).n_rc = 1;
  mi.RMAT(3).ass_rf = 2;
  mi.NRALEV.assign(3);
  mi.NRALEV(1) = 10;
  mi.NRALEV(2) = 50;
  mi.NRALEV(3) = 0;
  mi.NBEGRA.assign(4);
  const std::int32_t nbegra[4] = {24, 44, 144, 144};
  for (int k = 1; k <= 4; ++k) mi.NBEGRA(k) = nbegra[k - 1];
  return mi;
}

std::vector<std::int32_t> restricted(zm::ModelInfo& mi, const zm::EquationCounts& eq) {
  zav::RunContext run("ZAV4V6");
  zm::EqRestrictions rest;
  std::int32_t ierr = -1;
  zm::SET_EQ_RESTRICTIONS(run, mi, eq, rest, 1, ierr);
  EXPECT_EQ(ierr, 0);
  return rest.I_EQ_REST.vec();
}

}  // namespace

TEST(CountEquations, CountsByKindAsLaidOutByHand) {
  struct Case {
    std::int32_t imethod;
    bool random_groups;
    std::int32_t pedran, neq;
  } cases[] = {
      {1, false, 100, 144}, {21, false, 102, 146}, {21, true, 100, 144}, {30, false, 100, 144}};
  for (const Case& c : cases) {
    zm::ModelInfo mi = hand_model(c.imethod);
    mi.RMAT(2).l_random_phg = c.random_groups;
    zav::RunContext run("ZAV4V6");
    zm::EquationCounts eq;
    std::int32_t ierr = -1;
    zm::COUNT_EQUATIONS(run, mi, eq, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(eq.neq_iran, 20);
    EXPECT_EQ(eq.neq_pedran, c.pedran) << c.imethod;
    EXPECT_EQ(eq.neq_qtl, 50);  // 1 x the 50 levels of effect 2; never in neq
    EXPECT_EQ(eq.neq_fixed, 24);
    EXPECT_EQ(eq.neq_fi, 44);
    EXPECT_EQ(eq.neq_random, 20 + c.pedran);
    EXPECT_EQ(eq.neq, c.neq);
  }
}

TEST(EqRestrictions, ListAsWorkedOutByHand) {
  zm::ModelInfo mi = hand_model(1);
  zm::EquationCounts eq;
  eq.neq = 144;
  // 14: age in herd (trait 1) after overall age; 24: age in herd of trait 2,
  // the remembered covariable carries over; 6: last sex level; 20: last herd
  // level of trait 2 (absorbed effect); 45, 46: fixed phantom groups.
  EXPECT_EQ(restricted(mi, eq), (std::vector<std::int32_t>{14, 24, 6, 20, 45, 46}));
  zm::ModelInfo pardiso = hand_model(21);
  EXPECT_EQ(restricted(pardiso, eq), (std::vector<std::int32_t>{14, 24, 6, 20}));
  zm::ModelInfo plain = hand_model(1);
  plain.MODEL(1).n_reg = 0;
  plain.MODEL(2).n_absorb = 0;
  plain.RMAT(2).l_random_phg = true;
  EXPECT_EQ(restricted(plain, eq), (std::vector<std::int32_t>{6}));
  // The groups' levels 7, 3 and 50 (the extra group after animals): the
  // lowest group level, 3, loses its two equations 49 and 50.
  zm::ModelInfo groups = hand_model(1);
  groups.RMAT(2).phg_list.assign(3, 2, 0);
  const std::int32_t list[3][2] = {{0, 7}, {-1, 3}, {-2, 50}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 2; ++j) groups.RMAT(2).phg_list(i, j) = list[i - 1][j - 1];
  EXPECT_EQ(restricted(groups, eq), (std::vector<std::int32_t>{14, 24, 6, 20, 49, 50}));
}

// The equations 2 and 4 of a four-equation model become 0 = 0, in the
// sparse and in the dense form; a second call changes nothing more.
TEST(EqRestrictions, ImposedOnSparseAndDenseEquations) {
  auto model = [](std::int32_t imethod) {
    zm::ModelInfo mi;
    mi.IMETHOD = imethod;
    mi.NTRAIT = 1;
    mi.MAX_N_EF = 3;
    mi.MODEL.assign(1);
    trait(mi.MODEL(1), 0, {true, true, true}, {});
    mi.NLEV.assign(1, 3);
    mi.NBEGF.assign(1, 3);
    mi.NLEV(1, 1) = 1, mi.NLEV(1, 2) = 1, mi.NLEV(1, 3) = 2;
    mi.NBEGF(1, 2) = 1, mi.NBEGF(1, 3) = 2;
    mi.RMAT.assign(1);
    return mi;
  };
  zav::RunContext run("ZAV4V6");
  zm::EquationCounts eq;
  eq.neq = 4;
  auto full = [](std::int64_t i, std::int64_t j) {
    return 10.0 * static_cast<double>(std::max(i, j)) + static_cast<double>(std::min(i, j));
  };

  // sparse lower triangle, row by row
  zm::ModelInfo sparse_mi = model(1);
  zm::EqRestrictions rest;
  std::int32_t ierr = -1;
  zm::SET_EQ_RESTRICTIONS(run, sparse_mi, eq, rest, 1, ierr);
  ASSERT_EQ(rest.NREST, 2);
  std::vector<std::int32_t> IA{1}, JA;
  std::vector<double> A, rhs{1, 2, 3, 4};
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= i; ++j) JA.push_back(j), A.push_back(full(i, j));
    IA.push_back(static_cast<std::int32_t>(JA.size()) + 1);
  }
  zm::MmeForRestrictions mme{.IA = IA, .JA = JA, .A = A, .zhz_f = {}, .l_eq_rest = {}, .rhs = rhs};
  for (int pass = 0; pass < 2; ++pass) {
    zm::SET_EQ_RESTRICTIONS(run, sparse_mi, eq, rest, 2, ierr, mme);
    std::size_t p = 0;
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; j <= i; ++j, ++p) {
        const bool hit = i == 2 || i == 4 || j == 2 || j == 4;
        EXPECT_EQ(A[p], hit ? (i == j ? 1.0 : 0.0) : full(i, j)) << i << "," << j;
      }
    EXPECT_EQ(rhs, (std::vector<double>{1, 0, 3, 0}));
  }

  // dense, column order
  zm::ModelInfo dense_mi = model(40);
  zm::EqRestrictions drest;
  zm::SET_EQ_RESTRICTIONS(run, dense_mi, eq, drest, 1, ierr);
  std::vector<double> zhz(16), drhs{1, 2, 3, 4};
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 4; ++i) zhz[(j - 1) * 4 + (i - 1)] = full(i, j);
  std::vector<std::uint8_t> flags(4, 1);
  zm::MmeForRestrictions dmme{
      .IA = {}, .JA = {}, .A = {}, .zhz_f = zhz, .l_eq_rest = flags, .rhs = drhs};
  for (int pass = 0; pass < 2; ++pass) {
    zm::SET_EQ_RESTRICTIONS(run, dense_mi, eq, drest, 2, ierr, dmme);
    for (int j = 1; j <= 4; ++j)
      for (int i = 1; i <= 4; ++i) {
        const bool hit = i == 2 || i == 4 || j == 2 || j == 4;
        EXPECT_EQ(zhz[(j - 1) * 4 + (i - 1)], hit ? (i == j ? 1.0 : 0.0) : full(i, j));
      }
    EXPECT_EQ(drhs, (std::vector<double>{1, 0, 3, 0}));
    EXPECT_EQ(flags, (std::vector<std::uint8_t>{0, 1, 0, 1}));
  }

  // nothing to restrict: nothing allocated, icode 2 returns at once
  zm::ModelInfo one = model(1);
  one.MODEL(1).n_fixed = 1;
  zm::EqRestrictions none;
  zm::SET_EQ_RESTRICTIONS(run, one, eq, none, 1, ierr);
  EXPECT_EQ(none.NREST, 0);
  EXPECT_TRUE(none.I_EQ_REST.empty());
}

// Types and effect numbers that the file cannot hold end the program.
TEST(EquationsDeathTest, UnknownTypeAndNumbersOutOfRangeStop) {
  zav_test::ScratchDir dir;
  {
    zm::ModelInfo mi = hand_model(1);
    mi.RMAT(1).type = "GROUP";
    zm::EquationCounts eq;
    std::int32_t ierr = 0;
    zav::RunContext run("ZAV4V6");
    EXPECT_EXIT(ZAV_CHILD(dir, zm::COUNT_EQUATIONS(run, mi, eq, ierr)),
                ::testing::ExitedWithCode(16), "");
    EXPECT_NE(dir.read("screen").find(" ERROR - Unknown type of variance structure: GROUP       "),
              std::string::npos)
        << dir.read("screen");
  }
  {
    zm::ModelInfo mi = hand_model(1);
    mi.RMAT(3).ass_rf = 4;
    zm::EquationCounts eq;
    std::int32_t ierr = 0;
    zav::RunContext run("ZAV4V6");
    EXPECT_EXIT(ZAV_CHILD(dir, zm::COUNT_EQUATIONS(run, mi, eq, ierr)),
                ::testing::ExitedWithCode(16), "");
    EXPECT_NE(dir.read("ZAV4V6.log").find("associated random effect 4 is not between 1 and 3"),
              std::string::npos);
  }
  {
    zm::ModelInfo mi = hand_model(1);
    mi.MODEL(1).reg_n_ef_no(2) = 7;
    zm::EquationCounts eq;
    eq.neq = 144;
    zm::EqRestrictions rest;
    std::int32_t ierr = 0;
    zav::RunContext run("ZAV4V6");
    EXPECT_EXIT(ZAV_CHILD(dir, zm::SET_EQ_RESTRICTIONS(run, mi, eq, rest, 1, ierr)),
                ::testing::ExitedWithCode(16), "");
    EXPECT_NE(dir.read("ZAV4V6.log").find("nesting effect 7 is not between 1 and 3"),
              std::string::npos);
  }
}
