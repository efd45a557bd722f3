// The coefficient-matrix product against the sum over records of
// X_r' R_r^-1 X_r p written out pair by pair (two traits with a missing
// one, a regression, a random regression with a covariate of 0, a level 0,
// weights and three residual patterns) and the dense (K^-1 (x) G^-1) p of a
// related factor, its values kept by table or as stored, on several slice
// counts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "iod/inv_varstr.h"
#include "iod/product.h"
#include "support/model_builder.h"

namespace {

namespace tm = zav::test::model;
using zav::iod::Zav5State;

// Records: herd (integer 1), animal (2), pattern, pattern number, record
// number; reals y1, y2, x (the covariate of both regressions), w.
struct Rec {
  int herd, animal, pattern;
  float y1, y2, x, w;
};
const std::vector<Rec> kRecs = {
    {1, 3, 3, 10, 20, 1.5f, 2.0f}, {2, 1, 2, 11, 0, 0.0f, 1.0f}, {1, 2, 3, 12, 21, 2.0f, 0.5f},
    {3, 0, 3, 13, 22, 1.0f, 3.0f}, {2, 3, 1, 0, 23, 2.5f, 1.0f}, {3, 1, 3, 14, 24, 0.5f, 1.5f},
    {1, 2, 2, 15, 0, 3.0f, 2.5f},
};

void build(Zav5State& st, std::int32_t T) {
  auto& mi = st.mi;
  mi.NTRAIT = 2;
  mi.NRANDOM = 1;
  mi.NI_RC = 5;
  mi.NR_RC = 4;
  mi.MODEL.assign(2);
  mi.RMAT.assign(2);
  for (int t = 1; t <= 2; ++t) {
    tm::set_trait(mi.MODEL(t), t == 1 ? "Y1" : "Y2", t, {1}, 1);
    mi.MODEL(t).wgt_rci = t == 1 ? 4 : 0;
  }
  zav::modelinfo::ModelRecord& m1 = mi.MODEL(1);
  m1.n_reg = 1;
  m1.reg_type.assign(1, 0);
  m1.reg_rci.assign(1, 3);
  m1.reg_n_rci.assign(1, 0);
  m1.reg_n_ef_no.assign(1, 0);
  // Equations: regression 1, herd of trait 1 2..4, herd of trait 2 5..7,
  // animal levels 1..3 with two equations each, 8..13.
  mi.NBEGREG.assign(2, 1, 0);
  mi.NBEGF.assign(2, 1, 0);
  mi.NBEGF(1, 1) = 1;
  mi.NBEGF(2, 1) = 4;
  mi.NLEV.assign(2, 1, 3);
  mi.n_fixed_levels = 7;
  tm::set_effect(mi.RMAT(1), "ABS_QTL", 2, 3,
                 {{1, 2, 1, 1, false}, {2, 2, 2, 1, false}, {2, 2, 1, 1, true}});
  mi.RMAT(1).cont_coeff(3) = 0.75;
  mi.NBEGRA.assign(2, 0);
  mi.NBEGRA(1) = 7;
  mi.NBEGRA(2) = 13;
  mi.NRALEV.assign(1, 3);
  mi.NEQ_RANDOM = 6;
  zav::Array2<double> cov(2, 2, 0.0);
  zav::Array2<double> both(2, 2, 0.0), first(2, 2, 0.0), second(2, 2, 0.0);
  both(1, 1) = 0.5, both(2, 2) = 0.25, both(1, 2) = both(2, 1) = -0.125;
  first(1, 1) = 0.4;
  second(2, 2) = 0.3;
  tm::set_residual(mi.RMAT(2), 2, cov, {both, first, second});

  st.par.NTHREADS = T;
  st.n.NFIX_EQ = 7;
  st.n.NRAND_EQ = 6;
  st.n.neq = 13;
  st.plan = zav::iod::make_design_plan(mi);
  st.rec.NI = 5;
  st.rec.NR = 4;
  // Pattern numbers: 1 both traits, 2 trait 1 only, 3 trait 2 only.
  for (std::size_t r = 0; r < kRecs.size(); ++r) {
    const Rec& c = kRecs[r];
    const int number = c.pattern == 3 ? 1 : c.pattern == 2 ? 2 : 3;
    for (const int v : {c.herd, c.animal, c.pattern, number, static_cast<int>(r) + 1})
      st.rec.mem_i.push_back(v);
    for (const float v : {c.y1, c.y2, c.x, c.w}) st.rec.mem_r.push_back(v);
  }
  st.rec.NO_REC_BUF = {static_cast<std::int64_t>(kRecs.size())};
  st.INV_VARSTR.assign(2, {});
}

// q(e_b) += c_b p(e_a) c_a R(t_b, t_a) over all ordered pairs of a record's entries.
std::vector<double> reference(const Zav5State& st, const std::vector<double>& p) {
  std::vector<double> q(p.size(), 0.0);
  const auto& dp = st.plan;
  zav::iod::Entries e;
  e.reserve(dp.maxent);
  std::vector<double> R(4), s(2);
  for (std::size_t r = 0; r < kRecs.size(); ++r) {
    const std::int32_t* I = st.rec.mem_i.data() + r * 5;
    const float* V = st.rec.mem_r.data() + r * 4;
    zav::iod::build_entries(dp, I, V, e);
    zav::iod::residual_inverse(dp, I, V, R.data(), s.data());
    for (int a = 0; a < e.n; ++a)
      for (int b = 0; b < e.n; ++b)
        q[static_cast<std::size_t>(e.eq[b] - 1)] +=
            e.coef[b] * p[static_cast<std::size_t>(e.eq[a] - 1)] * e.coef[a] *
            R[static_cast<std::size_t>((e.trait[a] - 1) * 2 + e.trait[b] - 1)];
  }
  return q;
}

TEST(Zav5Product, DataPartIsTheSumOfTheRecordsOnAnySliceCount) {
  std::vector<double> p(13);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = 1.0 + 0.37 * static_cast<double>(i * i % 7);
  for (const std::int32_t T : {1, 3, 16}) {
    Zav5State st;
    build(st, T);
    zav::iod::plan_product(st, "TEST");
    std::vector<double> q(13, -1.0);
    zav::iod::MME_TIMES_VEC(st, 1, p.data(), q.data());
    const std::vector<double> ref = reference(st, p);
    for (std::size_t i = 0; i < q.size(); ++i)
      EXPECT_NEAR(q[i], ref[i], 1e-13 * (1.0 + std::fabs(ref[i]))) << "T " << T << " eq " << i + 1;
    // Every equation gets a term (animal level 0 and x = 0 drop entries only).
    for (std::size_t i = 0; i < q.size(); ++i) EXPECT_NE(ref[i], 0.0) << i + 1;
  }
}

// A related factor over the animal levels: K^-1 (3 levels, each pair
// once) and G^-1 of its two equations per level.
TEST(Zav5Product, RelatedFactorAddsTheKroneckerProductEitherWayItsValuesAreKept) {
  const std::vector<std::int32_t> ra = {0, 1, 1, 2, 2, 2}, rb = {0, 0, 1, 0, 2, 1};
  const std::vector<double> rv = {2.0, -1.0, 2.5, 0.5, 1.75, -0.25};
  const double G[2][2] = {{1.5, 0.3}, {0.3, 0.8}};
  double K[3][3] = {};
  for (std::size_t e = 0; e < rv.size(); ++e) K[ra[e]][rb[e]] = K[rb[e]][ra[e]] = rv[e];
  std::vector<double> p(13);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = 0.5 - 0.21 * static_cast<double>(i % 5);
  // Values packed with the levels into words, by 16-bit numbers, as stored.
  const struct {
    std::size_t max_values;
    bool pack;
  } forms[] = {{65536, true}, {65536, false}, {1, true}};
  for (const auto [max_values, pack] : forms)
    for (const std::int32_t T : {1, 2, 16}) {
      Zav5State st;
      build(st, T);
      st.mi.RMAT(1).type = "PED";
      st.mi.RMAT(1).gif.assign(2, 2, 0.0);
      for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y) st.mi.RMAT(1).gif(x + 1, y + 1) = G[x][y];
      st.INV_VARSTR[1] = zav::iod::structure_rows(3, ra, rb, rv, max_values, pack);
      const zav::iod::InvVarStr& s = st.INV_VARSTR[1];
      EXPECT_EQ(s.word.empty(), max_values == 1 || !pack);
      EXPECT_EQ(s.code.empty(), max_values == 1 || pack);
      EXPECT_EQ(s.val.empty(), max_values != 1);
      zav::iod::plan_product(st, "TEST");
      std::vector<double> q(13, -1.0);
      zav::iod::MME_TIMES_VEC(st, 1, p.data(), q.data());
      std::vector<double> ref = reference(st, p);
      for (int i = 0; i < 3; ++i)
        for (int x = 0; x < 2; ++x)
          for (int j = 0; j < 3; ++j)
            for (int y = 0; y < 2; ++y)
              ref[static_cast<std::size_t>(7 + 2 * i + x)] +=
                  K[i][j] * G[x][y] * p[static_cast<std::size_t>(7 + 2 * j + y)];
      for (std::size_t i = 0; i < q.size(); ++i)
        EXPECT_NEAR(q[i], ref[i], 1e-13 * (1.0 + std::fabs(ref[i])))
            << "T " << T << " eq " << i + 1 << " table " << max_values << " pack " << pack;
    }
}

}  // namespace

// A word holds the column level in the bits the level count needs and the
// value's number in the rest: 2^20 + 1 levels leave 11 bits, 2048 values.
TEST(Zav5Product, StructureWordsKeepEveryLevelAndValueWhileTheNumbersFit) {
  const std::int64_t L = (std::int64_t{1} << 20) + 1;
  for (const std::int32_t distinct : {2048, 2049}) {
    std::vector<std::int32_t> ra, rb;
    std::vector<double> rv;
    for (std::int32_t e = 0; e < distinct; ++e) {
      ra.push_back(static_cast<std::int32_t>(L - 1 - e));  // the last level first
      rb.push_back(e % 7 == 0 ? ra.back() : e);
      rv.push_back(0.25 + e);
    }
    const zav::iod::InvVarStr s = zav::iod::structure_rows(L, ra, rb, rv);
    EXPECT_EQ(s.word.empty(), distinct > 2048) << distinct;
    EXPECT_EQ(s.code.empty(), distinct <= 2048) << distinct;
    // Row ra[e] holds (rb[e], rv[e]) and, off the diagonal, row rb[e] holds (ra[e], rv[e]).
    std::vector<std::int64_t> next(s.start.begin(), s.start.end() - 1);
    for (std::size_t e = 0; e < rv.size(); ++e) {
      auto seen = [&](std::int32_t row, std::int32_t col) {
        const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(row)]++);
        EXPECT_EQ(s.column(at), col) << distinct << " element " << e;
        EXPECT_EQ(s.value(at), rv[e]) << distinct << " element " << e;
      };
      seen(ra[e], rb[e]);
      if (ra[e] != rb[e]) seen(rb[e], ra[e]);
    }
  }
}
