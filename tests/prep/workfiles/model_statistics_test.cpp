// The model statistics listing on models built in the test: the method
// change of a model without effects, the absorbed-effect rows, the factor
// table with its total, the residual groups, and the mixture check.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/child_output.h"
#include "prep/workfiles/model_statistics.h"
#include "test_util.h"

namespace {

// One trait "y1" with n_ef class effects (all fixed), `nrandom` random
// factors of type I and a residual of `groups` groups (type GROUP when
// more than one).
void build(zav::prep::Zav1State& st, std::int32_t n_ef, std::int32_t nrandom, std::int32_t groups) {
  auto& ms = st.model;
  ms.NTRAIT = 1;
  ms.NRANDOM = nrandom;
  ms.N_RANDOM_NO_QTL = nrandom;
  ms.MAX_N_EF = n_ef;
  ms.MODEL.assign(1);
  auto& m = ms.MODEL(1);
  m.trait_name = "y1";
  m.n_ef = m.n_fixed = n_ef;
  m.f_ef_name.assign(n_ef);
  for (std::int32_t e = 1; e <= n_ef; ++e) m.f_ef_name(e) = "eff" + std::to_string(e);
  // One entry more than the random factors, because the residual sits last at nrandom + 1. With
  // nrandom = 0 it is RMAT(1), which is where the test of the model without effects looks for it.
  ms.RMAT.assign(nrandom + 1);
  // Equations per level equal the factor's number, so factors with different level counts also
  // differ in this multiplier and the two table columns can't be confused.
  for (std::int32_t k = 1; k <= nrandom; ++k) ms.RMAT(k).n_rc = k;
  auto& r = ms.RMAT(nrandom + 1);
  r.type = groups > 1 ? "GROUP" : "I";
  r.grp_nlev = groups;
  r.hetgr_code.assign(groups + 1, 0, 0);
  r.hetgr_n_obs.assign(groups + 1, 0, 0);
  // Codes are the group number plus 100, so a listed row shows whether the code or the index was
  // printed. Groups 20 and 130 get 3 observations and fall below the listing's limit of 10: one
  // lies within the first hundred groups, the other beyond.
  for (std::int32_t g = 1; g <= groups; ++g) {
    r.hetgr_code(g) = 100 + g;
    r.hetgr_n_obs(g) = g == 20 || g == 130 ? 3 : 50;
  }
  zav::prep::ALLOC_MODEL_DIMS(st.run, {1, n_ef, n_ef, 0, nrandom, {}}, st.dims);
  // Levels 10, 20, 30 and so on make each cell of the effect table recognisable; five effects add
  // up to 150.
  for (std::int32_t e = 1; e <= n_ef; ++e) st.dims.NLEV(1, e) = 10 * e;
  for (std::int32_t k = 1; k <= nrandom; ++k) st.dims.NRALEV(k) = 2 + k;
  // Differs from the 50 observations given to a group above, so a count replaced by the number of
  // records can be told from one left alone.
  st.data.pass.NREC_RC = 123;
}

// Runs the routine in this process on the caller's state, so changes such as a new IMETHOD can be
// checked afterwards along with the returned text.
std::string listing(zav::prep::Zav1State& st) {
  ::testing::internal::CaptureStdout();
  zav::prep::MODEL_STATISTICS(st);
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(ModelStatistics, ModelWithoutEffectsSwitchesAverageInformationToEm) {
  // Both tasks must print the warning, but only task 1 may change IMETHOD from 1 to 2. The state
  // is built anew for each task because the call modifies it.
  for (std::int32_t task : {1, 11}) {
    zav::prep::Zav1State st;
    build(st, 0, 0, 1);
    st.info.ITASK = task;
    st.dv.IMETHOD = 1;
    const std::string out = listing(st);
    EXPECT_NE(out.find("                 WARNING, WARNING, WARNING, WARNING"), std::string::npos)
        << out;
    EXPECT_NE(out.find("                 MODEL(s) has no effects"), std::string::npos);
    EXPECT_EQ(out.find("MODEL STATISTICS"), std::string::npos);
    EXPECT_EQ(out.find("REML optimization method change to EM") != std::string::npos, task == 1);
    EXPECT_EQ(st.dv.IMETHOD, task == 1 ? 2 : 1);
    EXPECT_EQ(st.model.RMAT(1).hetgr_n_obs(1), 123);  // the residual without groups
  }
}

TEST(ModelStatistics, TablesOfEffectsFactorsAndGroups) {
  zav::prep::Zav1State st;
  // Five effects overflow a line of four cells, and 150 groups go past the hundred that are listed
  // in full.
  build(st, 5, 2, 150);
  // six absorbed effects: four cells to a line
  auto& m = st.model.MODEL(1);
  st.model.N_ABSORB_MAX = m.n_absorb = 6;
  m.a_ef_name.assign(6);
  st.data.pass.NABGR.assign(6);
  st.data.pass.MN_ABGR.assign(6);
  for (int a = 1; a <= 6; ++a) {
    m.a_ef_name(a) = "abs" + std::to_string(a);
    st.data.pass.NABGR(a) = 10 + a;
    // The counts rise with the effect, so the largest, 36, comes from the sixth and last one; a
    // maximum taken over the first line of cells alone would give 34.
    st.data.pass.MN_ABGR(a) = 30 + a;
  }
  // Set by hand because build does not fill it; it matches the sum of the five effects' levels, 10
  // + 20 + 30 + 40 + 50.
  st.data.equations.n_fixed_eq = 150;
  const std::string out = listing(st);
  EXPECT_NE(out.find("                 MODEL STATISTICS"), std::string::npos) << out;
  EXPECT_NE(out.find("\n             Effect   Levels |   Effect   Levels |   Effect   Levels |   "
                     "Effect   Levels | \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n           abs1           11 | abs2           12 | abs3           13 | "
                     "abs4           14 | \n"
                     "           abs5           15 | abs6           16 | \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("                 Largest number of observations in an absor          36"),
            std::string::npos);
  EXPECT_NE(out.find("\n y1       ! eff1           10 | eff2           20 | eff3           30 | "
                     "eff4           40 | \n"
                     "            eff5           50 | \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Total no of fixed levels                           150"), std::string::npos);
  // two factors of type I: levels 3 and 4, 1 and 2 equations per level
  EXPECT_NE(out.find("                     1  !        3            3\n"
                     "                     2  !        4            8\n"),
            std::string::npos)
      << out;
  // Levels 3 + 4 = 7; equations 3 * 1 + 4 * 2 = 11.
  EXPECT_NE(out.find("                 Total  !        7           11"), std::string::npos);
  // 150 groups: rows for 1-100 and the small group 130
  EXPECT_EQ(count(out, "  < 10 obs in group "), 2u);
  EXPECT_NE(out.find("           120        3  < 10 obs in group "), std::string::npos);
  EXPECT_NE(out.find("           230        3  < 10 obs in group "), std::string::npos);
  // Code 200 is group 100, the last one listed whatever its size. Code 201 is group 101, which has
  // 50 observations and must not appear.
  EXPECT_NE(out.find("           200       50"), std::string::npos);
  EXPECT_EQ(out.find("           201       50"), std::string::npos);
}

TEST(ModelStatisticsDeathTest, MixtureModelWithThreeResidualGroupsStops) {
  zav_test::ScratchDir dir;
  // Two groups must let the routine return normally, while three must end the run with exit code
  // 16; this pins the limit from both sides.
  for (std::int32_t groups : {2, 3}) {
    zav::prep::Zav1State st;
    build(st, 1, 0, groups);
    auto& m = st.model.MODEL(1);
    m.n_reg = 1;
    m.reg_type.assign(1);
    m.reg_name_n.assign(1);
    m.reg_mixture.assign(1, zav::modelinfo::Logical(true));
    st.model.N_REG_TOTAL = 1;
    st.model.MAX_N_REG = 1;
    // The routine runs in a child process because it may end the run, so the messages are checked
    // through the files left in dir rather than through st.
    EXPECT_EXIT(ZAV_CHILD(dir, zav::prep::MODEL_STATISTICS(st)),
                ::testing::ExitedWithCode(groups == 2 ? zav_test::kReturned : 16), "");
    if (groups == 3) {
      EXPECT_NE(dir.read("screen").find(" Only 2 groups for residual variance are allowed"),
                std::string::npos);
      EXPECT_NE(dir.read("ZAV1.log").find("No. of groups defined in the data is: 3"),
                std::string::npos);
    }
  }
}
