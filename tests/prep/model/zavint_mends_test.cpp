// Models at the places where the plain rules would index outside an array
// or give two effects one column.
#include <gtest/gtest.h>

#include <vector>

#include "model_fixture.h"

namespace zp = zav::prep;

namespace zav_test {

namespace {

template <class T>
std::vector<T> v(const zav::Array1<T>& a) {
  return std::vector<T>(a.begin(), a.end());
}
using VI = std::vector<std::int32_t>;

}  // namespace

class ModelMends : public ModelDirTest {};

// Trait 2 has two random effects on the same input in the factor whose
// column trait 1 already has: the second gets a column of its own.
TEST_F(ModelMends, TwoEffectsOfOneTraitNeverShareAColumn) {
  auto d = directive(11, {"herd", "animal"}, {"y1", "y2"});
  interpret(d, section({"2", "1 0 1 2", "2 0 2 2 2", "1 1", "2 1 1", "0", "0", "0"}));
  EXPECT_EQ(v(st_.MODEL(1).r_ef_rci), (VI{1}));
  EXPECT_EQ(v(st_.MODEL(2).r_ef_rci), (VI{1, 2}));
  const auto& r = st_.RMAT(1);
  EXPECT_EQ(v(r.cont_eff_rci), (VI{1, 1, 2}));
}

// A random effect without intercept whose contributions are regressions, in
// a factor reduced to one trait block: its rows are renumbered within its
// own position.
TEST_F(ModelMends, ReducedFactorWithoutInterceptKeepsItsPositions) {
  auto d = directive(11, {"herd", "animal"}, {"y1", "y2", "x1", "x2"});
  interpret(d,
            section({"2", "1 0 2 1 2(NOINT)", "2 0 2 1 2", "1 1", "1 1", "2 3(2) 4(2)", "0", "0"}),
            " 1\n 1\n");
  const auto& r = st_.RMAT(1);
  EXPECT_TRUE(r.l_reduce);
  EXPECT_EQ(r.n_trait_blk, 1);
  EXPECT_EQ(v(r.trait_blk_size), (VI{2, 1}));
  EXPECT_EQ(v(r.cont_t_no), (VI{1, 1, 2}));
  EXPECT_EQ(v(r.cont_rc), (VI{1, 2, 1}));
  EXPECT_EQ(r.n_rc, 2);
  EXPECT_EQ(v(r.t_no), (VI{2, 0}));  // only trait 2 has an intercept contribution
  EXPECT_EQ(v(st_.MODEL(1).reg_rmat_pos), (VI{1, 2}));
}

// $REDUCE gives one value per random effect, also where random effects of
// one trait share a (co)variance matrix.
TEST_F(ModelMends, ReduceHasOneValuePerRandomEffect) {
  auto d = directive(11, {"herd", "animal", "dam"}, {"y1"});
  interpret(d, section({"1", "1 0 3 1 2 3", "2 1 1", "0", "0"}), " 1 1\n");
  EXPECT_EQ(v(st_.MODEL(1).reduce), (VI{0, 1, 1}));
  const auto& r = st_.RMAT(1);
  EXPECT_EQ(v(r.reduce), (VI{1, 1}));
  EXPECT_TRUE(r.l_reduce);
  EXPECT_EQ(v(r.cont_rc), (VI{1, 2}));  // one trait: rows 1 and 2 of block 1
}

TEST_F(ModelMends, ReduceLineShortOfTheRandomEffectsIsRefused) {
  auto d = directive(11, {"herd", "animal", "dam"}, {"y1"});
  EXPECT_EXIT(interpret(d, section({"1", "1 0 3 1 2 3", "2 1 1", "0", "0"}), " 1\n"),
              ::testing::ExitedWithCode(16), "");
  EXPECT_NE(run_log().find("Expect: 2 integer values"), std::string::npos);
}

}  // namespace zav_test
