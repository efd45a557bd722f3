// MODINF of real ZAV1 runs walked by the independent reader of
// tests/support/modinf_walker.h: four small models that together give every
// conditional record (absorbed effects, regressions, phantom groups, a
// SOL_COV list, no random effect, residual groups), each walked to its last
// byte, with a few values per record; and the trait offset of R13 against
// the layout of the recoded real record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/modinf_walker.h"
#include "test_util.h"

namespace {

using zav::test::ModinfWalk;

struct Model {
  const char* name;
  const char* directive;
  const char* data;
  const char* pedigree;
};

// A: task 12, an absorbed effect (hy), a weighted trait, a regression on x.
// B: an animal model with phantom parent groups, two residual groups and
//    specified solutions.
// C: no random effect, one regression.
// D: two traits sharing the covariable x, the first weighted.
const Model kModels[] = {
    {"absorbed", R"($ANALYSE 12 2 0 0
$DATA ASCII (3,3,-999) data.txt
$VARIABLE
herd hy animal
y w x
$MODEL
1
1 2
1 2 2 1 3
1 1
1 3
0
$PRIOR
1 1 1 1.0
2 1 1 2.0
)",
     "1 1 10 5.0 1.0 2.0\n2 1 12 7.0 1.0 4.0\n1 2 11 6.0 2.0 3.0\n2 2 10 8.0 0.5 5.0\n", nullptr},
    {"groups", R"($ANALYSE 11 31 0 0
$DATA ASCII (3,1,-999) data.txt
$VARIABLE
animal herd grp
y
$MODEL
1
1 0 2 2 1
1 1
0
0
$VAR_STR 1 PED 6 ASCII ped.txt
$VAR_STR 2 GROUP 3
$PRIOR
1 1 1 0.5
2 1 1 1.0 1
2 1 1 2.0 2
$SOL_COV 2 1 3
)",
     "3 1 1 10.0\n4 2 2 12.0\n5 1 2 9.0\n3 2 1 11.5\n4 1 1 8.0\n5 2 2 10.5\n",
     "1 -1 -2 1\n2 -1 0 1\n3 1 2 2\n4 1 -2 2\n"},
    {"fixed only", R"($ANALYSE 11 31 0 0
$DATA ASCII (1,2,-999) data.txt
$VARIABLE
herd
y x
$MODEL
1
1 0 1 1
0
1 2
0
$PRIOR
1 1 1 1.0
)",
     "1 5.0 1.0\n1 6.0 2.0\n2 7.0 3.0\n2 9.0 1.5\n", nullptr},
    {"shared covariable", R"($ANALYSE 11 31 0 0
$DATA ASCII (2,4,-999) data.txt
$VARIABLE
herd animal
x y1 y2 w
$MODEL
2
2 4 2 1 2
3 0 2 1 2
1 1
1 1
1 1
1 1
0
$PRIOR
1 1 1 1.0
1 2 1 0.1
1 2 2 1.0
2 1 1 2.0
2 2 1 0.2
2 2 2 2.0
)",
     "1 1 1.0 5.0 6.0 1.0\n1 2 2.0 6.0 7.0 2.0\n2 1 3.0 7.0 -999 1.0\n2 2 1.5 9.0 8.0 0.5\n",
     nullptr},
};

ModinfWalk run_and_walk(const zav_test::ScratchDir& dir, const Model& m) {
  dir.write("model.dir", m.directive);
  dir.write("data.txt", m.data);
  if (m.pedigree) dir.write("ped.txt", m.pedigree);
  const zav_test::RunResult r = zav_test::run_program("ZAV1", dir, "model.dir");
  EXPECT_EQ(r.exit_status, 0) << m.name << "\n" << r.out;
  return ModinfWalk(dir.read("MODINF"));
}

TEST(ModinfWalk, EveryConditionalRecordWalkedToTheLastByte) {
  int absorbed = 0, groups = 0, spec = 0, without_random = 0, regressions = 0;
  for (const Model& m : kModels) {
    SCOPED_TRACE(m.name);
    zav_test::ScratchDir dir;
    const ModinfWalk w = run_and_walk(dir, m);
    ASSERT_EQ(w.error, "");
    EXPECT_EQ(w.records.front(), "R00");
    EXPECT_EQ(w.text("R00.version"), "6");
    EXPECT_EQ(w.text("R00.release"), "5.6");
    EXPECT_GE(w.value("R00.RUN_STAMP", 2), 2000);
    const int nt = static_cast<int>(w.value("R05.NTRAIT"));
    const int nr = static_cast<int>(w.value("R11.NRANDOM"));
    EXPECT_EQ(w.count("R19"), nt);
    EXPECT_EQ(w.count("R36"), nt);
    EXPECT_EQ(w.count("R42"), nt);
    EXPECT_EQ(w.count("R45"), nr + 1);
    EXPECT_EQ(w.count("R51"), nr);
    EXPECT_EQ(w.count("R62"), nr);
    EXPECT_EQ(w.count("R61"), 1);
    EXPECT_EQ(w.records.back(), w.value("R75.NSPEC_SOL") > 0 ? "R76" : "R75");
    EXPECT_EQ(w.value("R72.IRESERVED2"), 0);
    EXPECT_EQ(w.value("R12.IRESERVED1"), 0);
    EXPECT_EQ(w.value("R03.L_RESERVED"), 0);
    EXPECT_EQ(w.text("R74.TD_PTD_TYPE"), "    ");
    for (int t = 1; t <= nt; ++t)
      EXPECT_EQ(w.value("R71.H2", static_cast<std::size_t>(t - 1)), 0.0);

    absorbed += w.count("R08") + w.count("R26");
    groups += w.count("R47");
    spec += w.count("R76");
    regressions += w.count("R30");
    without_random += nr == 0;
    if (std::string(m.name) == "absorbed") {
      EXPECT_EQ(w.value("R03.ITASK"), 12);
      EXPECT_EQ(w.value("R07.MAX_N_ABSORB"), 1);
      EXPECT_EQ(w.values("R08.NABGR"), std::vector<double>{2});  // two levels of hy
      EXPECT_EQ(w.value("R08.constant"), 200);
      EXPECT_EQ(w.value("R26.a_ef_inp[1]"), 2);
      EXPECT_EQ(w.text("R26.a_ef_name[1]"), "hy      ");
      EXPECT_EQ(w.value("R06.N_WEIGHTED_TRAITS"), 1);
      EXPECT_EQ(w.value("R20.wgt_inp_no[1]"), 2);
      EXPECT_EQ(w.value("R30.reg_inp[1]"), 3);
      EXPECT_EQ(w.text("R30.reg_name[1]"), "x       ");
    }
    if (std::string(m.name) == "groups") {
      EXPECT_EQ(w.text("R46.type[1]"), "PED         ");
      EXPECT_EQ(w.value("R46.method[1]"), 6);
      EXPECT_EQ(w.value("R46.n_phg[1]"), 3);  // -1, -2 and the extra group
      EXPECT_EQ(w.values("R47.phg_list[1]").size(), 6u);
      EXPECT_EQ(w.text("R46.type[2]"), "GROUP       ");
      EXPECT_EQ(w.value("R61.grp_nlev[2]"), 2);
      EXPECT_EQ(w.values("R64.hetgr_cov_mat[2]"), (std::vector<double>{1.0, 1.0, 2.0}));
      EXPECT_EQ(w.values("R76.SOL_CV%EQ_NO"), (std::vector<double>{1, 3}));
      EXPECT_EQ(w.value("R62.gif[1]"), 2.0);  // 1 / 0.5
    }
    if (std::string(m.name) == "fixed only") {
      EXPECT_EQ(w.count("R52"), 0);
      EXPECT_EQ(w.value("R15.NEQ_RANDOM"), 0);
      EXPECT_EQ(w.values("R70.NBEGRA"), std::vector<double>{3});  // regression and two herds
      EXPECT_EQ(w.values("R59.cov_mat[1]"), std::vector<double>{1.0});
    }
  }
  EXPECT_EQ(absorbed, 2);
  EXPECT_GE(groups, 1);
  EXPECT_EQ(spec, 1);
  EXPECT_EQ(without_random, 1);
  EXPECT_GE(regressions, 3);
}

// The analysis programs read trait t of a recoded real record at R13(2) + t.
TEST(ModinfWalk, TraitOffsetPointsAtTheTraitsOfTheRecodedRecord) {
  struct Case {
    const Model& model;
    int offset;
    std::vector<int> trait_rci;
    int nr_rc;
  } cases[] = {
      {kModels[1], 0, {1}, 1},     // no covariable
      {kModels[2], 1, {2}, 2},     // one covariable
      {kModels[3], 1, {2, 3}, 4},  // one covariable of two traits, a weight
      {kModels[0], 1, {2}, 3},     // covariable and weight
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.name);
    zav_test::ScratchDir dir;
    const ModinfWalk w = run_and_walk(dir, c.model);
    ASSERT_EQ(w.error, "");
    EXPECT_EQ(w.value("R13.N_REAL_USED"), c.offset);
    EXPECT_EQ(w.value("R73.NR_RC"), c.nr_rc);
    for (std::size_t t = 1; t <= c.trait_rci.size(); ++t) {
      const double rci = w.value("R19.trait_rci[" + std::to_string(t) + "]");
      EXPECT_EQ(rci, c.trait_rci[t - 1]);
      EXPECT_EQ(rci, w.value("R13.N_REAL_USED") + static_cast<double>(t));
      EXPECT_LE(rci, w.value("R73.NR_RC"));
    }
  }
}

// With residual groups the residual's matrix, group 0 and SPRE are those of
// group 1 (the group with the smallest code), not of the group read last.
TEST(ModinfWalk, ResidualMatrixAndScaleOfTheFirstGroup) {
  zav_test::ScratchDir dir;
  const ModinfWalk w = run_and_walk(dir, kModels[1]);
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.values("R59.cov_mat[2]"), std::vector<double>{1.0});
  EXPECT_EQ(w.values("R59.p_cov_mat[2]"), std::vector<double>{1.0});
  EXPECT_EQ(w.value("R64.hetgr_cov_mat[2]", 0), 1.0);
  EXPECT_EQ(w.values("R71.SPRE"), std::vector<double>{1.0});
  // A homogeneous residual keeps its one matrix.
  zav_test::ScratchDir dir2;
  const ModinfWalk h = run_and_walk(dir2, kModels[3]);
  ASSERT_EQ(h.error, "");
  EXPECT_EQ(h.values("R59.cov_mat[2]"), (std::vector<double>{2.0, 0.2, 0.2, 2.0}));
  EXPECT_EQ(h.value("R71.SPRE", 1), std::sqrt(2.0));
}

}  // namespace
