// The model and variance-structure records: start values of the allocators,
// extents from the count components, and the component visitors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modelinfo/model_record.h"
#include "modelinfo/rmat_record.h"
#include "test_util.h"

namespace zm = zav::modelinfo;

namespace {

// The names come out in the order in which the visitor reaches the components, which is what the
// position checks below rely on. The lambda is generic because the components differ in type.
std::vector<std::string> names_of(const zm::ModelRecord& m) {
  std::vector<std::string> v;
  zm::for_each_component(m, [&](const zm::Component& c, const auto&) { v.emplace_back(c.name); });
  return v;
}

}  // namespace

TEST(FixedText, PadsCutsAndComparesWithoutTrailingBlanks) {
  zm::Name8 n("Animal");
  EXPECT_EQ(n.str(), "Animal  ");
  EXPECT_TRUE(n == "Animal");
  EXPECT_TRUE(n == "Animal     ");
  n = "LongerThanEight";
  EXPECT_EQ(n.str(), "LongerTh");
  EXPECT_TRUE(zm::Name8().blank());
  EXPECT_EQ(zm::Text12("PED").len_trim(), 3u);
}

// The positions are fixed numbers, counted from 0 in v: a component added or moved before one of
// them shifts it, and the total of 90 has to follow.
TEST(ModelRecord, NinetyComponentsInDeclarationOrder) {
  zm::ModelRecord m;
  const auto v = names_of(m);
  ASSERT_EQ(v.size(), 90u);
  EXPECT_EQ(v.front(), "trait_type");
  EXPECT_EQ(v[26], "a_ef_inp");    // 27th
  EXPECT_EQ(v[59], "LREG_LEVEL");  // 60th
  EXPECT_EQ(v[63], "l_glmm");      // 64th
  EXPECT_EQ(v.back(), "int_max_rci");
}

// Each allocator takes its extents from counts already stored in the record, so every count is set
// just before the call that uses it. The status starts at -1 so that the first check proves it was
// set.
TEST(ModelRecord, AllocatorsSetStartValuesAndExtents) {
  zav::RunContext run("ZAV1");
  zm::ModelArray MODEL;
  std::int32_t st = -1;
  zm::MODEL_ALLOC(run, MODEL, 2, st);
  EXPECT_EQ(st, 0);
  ASSERT_EQ(MODEL.size(), 2);
  // A reference into the array: allocating MODEL again would leave it dangling.
  auto& m = MODEL(2);
  EXPECT_TRUE(m.trait_name.blank());
  EXPECT_TRUE(m.wgt_name.blank());
  EXPECT_TRUE(m.var_fn.blank() && m.deviance.blank());
  EXPECT_EQ(m.var_fn.str().size(), 256u);
  EXPECT_FALSE(m.l_glmm);
  EXPECT_EQ(m.n_absorb, 0);

  m.n_ef = 3;
  zm::MODEL_ALLOC_EF(run, m, st);
  ASSERT_EQ(m.ef_inp.size(), 3);
  EXPECT_EQ(m.ef_coeff(3), 1.0f);
  EXPECT_TRUE(m.intercept(1));
  EXPECT_EQ(m.ef_rci(2), 0);

  m.n_fixed = 0;  // all effects random
  m.n_random = 3;
  zm::MODEL_ALLOC_F_R_EF(run, m, st);
  EXPECT_EQ(m.f_ef_inp.size(), 0);
  EXPECT_EQ(m.r_ef_no.size(), 3);
  EXPECT_EQ(m.reduce.size(), 3);
  EXPECT_FALSE(m.merge_prev(3));

  m.n_reg = -2;  // a negative count gives zero elements
  zm::MODEL_ALLOC_REG(run, m, st);
  EXPECT_EQ(m.reg_inp.size(), 0);
  // The same allocator runs a second time on this record, and the zero-length arrays give way to
  // arrays of two elements.
  m.n_reg = 2;
  zm::MODEL_ALLOC_REG(run, m, st);
  EXPECT_EQ(m.reg_name_n(2).str().size(), 18u);
  EXPECT_FALSE(m.LREG_LEVEL(1));
  m.n_dif_reg = 1;
  zm::MODEL_ALLOC_N_TIMES(run, m, st);
  EXPECT_EQ(m.n_times.size(), 1);
}

TEST(RmatRecord, AllocatorsSetStartValues) {
  zav::RunContext run("ZAV1");
  zm::RmatArray RMAT;
  std::int32_t st = -1;
  // The count includes the residual, so 1 means that no random effect comes before it.
  zm::RMAT_ALLOC(run, RMAT, 1, st);  // no random effects: only the residual
  ASSERT_EQ(RMAT.size(), 1);
  auto& r = RMAT(1);
  EXPECT_EQ(r.type.str(), "I           ");
  EXPECT_FALSE(r.l_vratio_nom || r.l_vratio_denon || r.l_store || r.l_reuse);
  EXPECT_EQ(r.n_anim(3), 0);

  r.n_traits = 3;
  r.n_r_eff = 3;
  r.n_cont = 0;
  r.n_random_id = 0;
  zm::RMAT_ALLOC1(run, r, st);
  EXPECT_EQ(r.grp_nlev, 1);
  // The start value of reduce is the element's own number, so nothing is merged until a caller
  // changes it.
  EXPECT_EQ(r.reduce(1), 1);
  EXPECT_EQ(r.reduce(3), 3);
  EXPECT_EQ(r.n_rr.size(), 3);
  zm::RMAT_ALLOC2A(run, r, st);
  EXPECT_EQ(r.cont_rc.size(), 0);
  zm::RMAT_ALLOC2(run, r, st);
  EXPECT_EQ(r.random_id_inp.size(), 0);
  EXPECT_TRUE(r.intercept(2));

  r.n_rc = 2;
  zm::RMAT_ALLOC5(run, r, st);
  zm::RMAT_ALLOC6(run, r, st);
  EXPECT_EQ(r.cov_mat.rows(), 2);
  EXPECT_FALSE(r.l_rcov_zero(2, 1));
  EXPECT_FALSE(r.l_cv_rest(1, 2));
  EXPECT_EQ(r.p_ratio(2), 0.0);
  // With n_cont at 0 the length follows the matrix order, n_rc = 2; the larger of the two counts
  // decides, as the next allocation shows.
  EXPECT_EQ(r.l_var_locked.size(), 2);
  // Locked variances are flagged by matrix row and by contribution: a
  // reduced-rank matrix of two rows over three contributions needs three.
  r.n_cont = 3;
  zm::RMAT_ALLOC5(run, r, st);
  EXPECT_EQ(r.l_var_locked.size(), 3);
  EXPECT_EQ(r.cov_mat.rows(), 2);
  r.n_cont = 0;

  r.n_isit = 0;  // only the complete pattern
  // Groups and patterns both count from 0: grp_nlev = 1 gives groups 0 and 1, and n_isit = 0 gives
  // pattern 0 alone. With two traits hetgr_riif then holds 2 * 1 * 2 * 2 = 8 elements.
  zm::RMAT_ALLOC7(run, r, 2, st);
  EXPECT_EQ(r.isit.lo(), 0);
  EXPECT_EQ(r.isit.size(), 1);
  EXPECT_EQ(r.hetgr_code.size(), 2);  // groups 0..1
  EXPECT_EQ(r.hetgr_riif.size(), 2 * 1 * 2 * 2);
  // Every index is at its upper bound, so this has to be the last element in storage.
  r.hetgr_riif(1, 0, 2, 2) = 4.0;
  EXPECT_EQ(r.hetgr_riif.vec().back(), 4.0);  // column-major: last index slowest
}

TEST(RmatRecord, VisitorNamesEveryComponentOnce) {
  zm::RmatRecord r;
  std::vector<std::string> v;
  zm::for_each_component(r, [&](const zm::Component& c, auto&) { v.emplace_back(c.name); });
  // First and last name have to be checked before the sort, which destroys the visiting order. The
  // sort is needed because adjacent_find only sees duplicates that are neighbours.
  EXPECT_EQ(v.front(), "n_cont");
  EXPECT_EQ(v.back(), "l_sol_pev");
  std::sort(v.begin(), v.end());
  EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end());
}

// A failed allocation names the allocator and its first array, exit 16.
TEST(RmatRecordDeathTest, FailedAllocationIsReported) {
  zav_test::ScratchDir dir;
  // The log goes to the current directory under the name of the run, so the change of directory
  // has to come before the child starts. Being declared after dir, this object is also destroyed
  // before it.
  const zav_test::WorkingDir cwd(dir.path());
  EXPECT_EXIT(
      {
        zav::RunContext run("ZAV1");
        run.fail_alloc_in = "RMAT_ALLOC1";
        zm::RmatRecord r;
        r.n_traits = 2;
        std::int32_t st = 0;
        zm::RMAT_ALLOC1(run, r, st);
      },
      ::testing::ExitedWithCode(16), "");
  const std::string log = dir.read("ZAV1.log");
  EXPECT_NE(log.find("RMAT%TRAIT_NO"), std::string::npos) << log;
  EXPECT_NE(log.find("RMAT_ALLOC1"), std::string::npos);
}
