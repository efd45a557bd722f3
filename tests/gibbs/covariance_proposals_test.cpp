// The solution conversion of a model move of an I effect and its
// log-Jacobian. The chain weighs every move as the move from the smaller to
// the larger model (and negates the ratio for a move down), so the term it
// needs is ln |det d(a) / d(b, u)|, a the level's solutions in the larger
// model and (b, u) those in the smaller model with the dimension-matching
// deviate. The move down maps a to (b, u) = T a; the move up is its
// inverse. Measured by finite differences on the maps themselves, the
// log-Jacobian of a level with records is -ln |det T|, and +ln w for a
// level that carries its solutions over (w the conditional standard
// deviation of the added component).
#include <gtest/gtest.h>

#include <cmath>

#include "gibbs/covariance_proposals.h"
#include "support/dense_reference.h"

namespace {

using zav::Array1;
using zav::Array2;

// One I effect with two components (the effect and a random slope) and one
// level, with records (its block of the equations) or without.
struct Effect {
  zav::gibbs::QornState st;
  Array2<double> W{2, 2, 0.0};
  Array1<std::int32_t> larger{2, 0};
  explicit Effect(bool records)
      : Effect(records ? 6.0 : 0.5, records ? 1.5 : 0.0, records ? 2.5 : 0.0) {}
  Effect(double b11, double b21, double b22) {
    st.NRAMAT = 1;
    st.NGROUPS = 1;
    st.mi.RMAT.assign(2, zav::modelinfo::RmatRecord{});
    st.mi.RMAT(1).type = "I";
    st.mi.RMAT(1).n_rc = 2;
    st.mi.NRALEV.assign(1, 1);
    st.mi.NBEGRA.assign(2, 0);
    st.sol.assign(2, 0.0);
    // The records' part of the level's block, packed: (1,1), (2,1), (2,2);
    // without records a block below 1.2.
    st.CDI.assign(1, Array2<double>(3, 1, 0.0));
    st.CDI[0](1, 1) = b11;
    st.CDI[0](2, 1) = b21;
    st.CDI[0](3, 1) = b22;
    st.opt.proposal_var = 1.0;
    W(1, 1) = 1.2;
    W(1, 2) = W(2, 1) = 0.3;
    W(2, 2) = 0.4;
    larger(1) = 2;
    larger(2) = 1;
  }
  // The move down of the level's solutions a: (b, u) and the log-Jacobian.
  void down(const double a[2], double out[2], double& J) {
    st.sol(1) = a[0];
    st.sol(2) = a[1];
    Array1<double> solu(2, 0.0), dev(1, 0.0);
    std::int32_t status = 0;
    J = 0.0;
    zav::gibbs::samppe(st, larger, 1, true, solu, dev, W, J, status);
    out[0] = solu(1);
    out[1] = dev(1);
  }
};

TEST(CovarianceProposals, LogJacobianIsThatOfTheMoveFromTheSmallerModel) {
  for (const bool records : {true, false}) {
    SCOPED_TRACE(records ? "level with records" : "level without records");
    Effect e(records);
    const double a[2] = {0.7, -0.45};
    double y[2], J = 0.0, unused = 0.0;
    e.down(a, y, J);
    // d(b, u)/d(a) by central differences; the maps are linear, so the
    // differences are exact but for rounding.
    const double h = 1e-3;
    double d[2][2];
    for (int c = 0; c < 2; ++c) {
      double ap[2] = {a[0], a[1]}, am[2] = {a[0], a[1]}, yp[2], ym[2];
      ap[c] += h;
      am[c] -= h;
      e.down(ap, yp, unused);
      e.down(am, ym, unused);
      for (int r = 0; r < 2; ++r) d[r][c] = (yp[r] - ym[r]) / (2 * h);
    }
    const double det = d[0][0] * d[1][1] - d[0][1] * d[1][0];
    EXPECT_NEAR(J, -std::log(std::fabs(det)), 1e-9);
    EXPECT_GT(std::fabs(J), 0.1);  // so that the opposite sign cannot pass
    // The conditional standard deviation of the slope given the effect.
    const double w = std::sqrt(0.4 - 0.3 * 0.3 / 1.2);
    if (!records) EXPECT_NEAR(J, std::log(w), 1e-12);

    // The move up of a level with records is the inverse map, with the same
    // log-Jacobian: mapped back down, its result gives the smaller model's
    // solutions and the deviate it drew.
    if (!records) continue;
    Effect up(true);
    up.st.sol(1) = y[0];
    up.st.rng.ranmar.RMARIN(1802, 9373);
    Array1<double> solu(2, 0.0), dev(1, 0.0);
    std::int32_t status = 0;
    double Jup = 0.0;
    zav::gibbs::samppe(up.st, up.larger, 1, false, solu, dev, up.W, Jup, status);
    const double a_up[2] = {solu(1), solu(2)};
    double back[2], Jback = 0.0;
    Effect again(true);
    again.down(a_up, back, Jback);
    EXPECT_NEAR(back[0], y[0], 1e-12);
    EXPECT_NEAR(back[1], dev(1), 1e-12);
    EXPECT_NEAR(Jback, J, 1e-12);
  }
}

// The move down and the move up of one level are each other's inverse, with
// the same log-Jacobian, whatever the level's records: many (its block
// converts the solutions), one record (a block that starts below 1.2: the
// move down carries the solutions over, and so must the move up) or none.
TEST(CovarianceProposals, MovesUpAndDownAreInverses) {
  struct Block {
    const char* name;
    double b11, b21, b22;
  };
  const Block blocks[] = {{"records", 6.0, 1.5, 2.5},
                          {"one record with x = 0.4", 1.0, 0.4, 0.16},
                          {"no records", 0.0, 0.0, 0.0}};
  for (const Block& b : blocks) {
    SCOPED_TRACE(b.name);
    Effect up(b.b11, b.b21, b.b22);
    up.st.sol(1) = 0.8;
    up.st.rng.ranmar.RMARIN(1802, 9373);
    Array1<double> solu(2, 0.0), dev(1, 0.0);
    std::int32_t status = 0;
    double Jup = 0.0;
    zav::gibbs::samppe(up.st, up.larger, 1, false, solu, dev, up.W, Jup, status);
    ASSERT_GT(std::fabs(dev(1)), 0.1);
    const double a[2] = {solu(1), solu(2)};
    double back[2], Jdown = 0.0;
    Effect down(b.b11, b.b21, b.b22);
    down.down(a, back, Jdown);
    EXPECT_NEAR(back[0], 0.8, 1e-12);
    EXPECT_NEAR(back[1], dev(1), 1e-12);
    EXPECT_NEAR(Jdown, Jup, 1e-12);
  }
}

// The earlier move up of one level, against a dense computation: with P the
// inverse of the whole covariance matrix S and B the level's block,
// C = (P + B)^-1 B, the level receives C wrk, wrk = (a_1..a_g-1, e + w z),
// and the log-Jacobian grows by ln |det C| + ln w. A level without records
// (B = 0) carries wrk over with ln w.
TEST(CovarianceProposals, EarlierMoveUpConvertsThroughTheWholeBlock) {
  using zav::test::Dense;
  struct Case {
    int g;
    std::vector<double> S, B;  // by rows
    std::vector<double> a;     // a_1..a_g-1
    double z;
  };
  const Case cases[] = {
      {2, {2.0, 0.6, 0.6, 1.0}, {6.0, 1.5, 1.5, 2.5}, {0.7}, -0.4},
      {3,
       {2.0, 0.5, 0.3, 0.5, 1.5, -0.2, 0.3, -0.2, 1.0},
       {5.0, 1.0, 0.5, 1.0, 3.0, 0.8, 0.5, 0.8, 2.0},
       {0.4, -1.1},
       1.3},
      {3,
       {2.0, 0.5, 0.3, 0.5, 1.5, -0.2, 0.3, -0.2, 1.0},
       std::vector<double>(9, 0.0),
       {0.4, -1.1},
       1.3},
  };
  for (const Case& c : cases) {
    const int g = c.g, h = g - 1;
    Dense S(g), B(g), S11(h);
    S.v = c.S;
    B.v = c.B;
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < h; ++j) S11(i, j) = S(i, j);
    const Dense P = zav::test::dense_inverse(S), S11i = zav::test::dense_inverse(S11);
    // beta = S_g,1:h S11^-1, w^2 = 1 / P(g, g), e = beta a.
    std::vector<double> s1g(static_cast<std::size_t>(h));
    for (int i = 0; i < h; ++i) s1g[static_cast<std::size_t>(i)] = S(i, h);
    const std::vector<double> beta = zav::test::dense_solve(S11, s1g);
    const double w = std::sqrt(1.0 / P(h, h));
    double e = 0;
    for (int j = 0; j < h; ++j)
      e += beta[static_cast<std::size_t>(j)] * c.a[static_cast<std::size_t>(j)];
    std::vector<double> wrk = c.a;
    wrk.push_back(e + w * c.z);

    Array1<double> block(g * (g + 1) / 2, 0.0), s11i(std::max(1, h * g / 2), 0.0), b(h, 0.0),
        a(g, 0.0), conv(g + 2, 0.0);
    for (int i = 1; i <= g; ++i)
      for (int j = 1; j <= i; ++j) block(i * (i - 1) / 2 + j) = B(i - 1, j - 1);
    for (int i = 1; i <= h; ++i)
      for (int j = 1; j <= i; ++j) s11i(i * (i - 1) / 2 + j) = S11i(i - 1, j - 1);
    for (int j = 1; j <= h; ++j) b(j) = beta[static_cast<std::size_t>(j - 1)];
    for (int j = 1; j <= g; ++j) a(j) = wrk[static_cast<std::size_t>(j - 1)];
    double J = 0.25;
    zav::gibbs::pup_PREV(1, block, s11i, g, b, e, w, a, c.z, conv, 1, J);

    std::vector<double> expect = wrk;
    double expect_J = 0.25 + std::log(w);
    if (c.B[0] != 0.0) {
      Dense M(g);
      for (int i = 0; i < g; ++i)
        for (int j = 0; j < g; ++j) M(i, j) = P(i, j) + B(i, j);
      std::vector<double> cols(static_cast<std::size_t>(g * g));
      for (int j = 0; j < g; ++j)
        for (int i = 0; i < g; ++i) cols[static_cast<std::size_t>(j * g + i)] = B(i, j);
      const std::vector<double> Ccols = zav::test::dense_solve(M, cols);
      Dense C(g);
      for (int j = 0; j < g; ++j)
        for (int i = 0; i < g; ++i) C(i, j) = Ccols[static_cast<std::size_t>(j * g + i)];
      for (int i = 0; i < g; ++i) {
        expect[static_cast<std::size_t>(i)] = 0;
        for (int j = 0; j < g; ++j)
          expect[static_cast<std::size_t>(i)] += C(i, j) * wrk[static_cast<std::size_t>(j)];
      }
      expect_J += zav::test::log_abs_det(C);
    }
    EXPECT_EQ(conv(1), 0.0) << "g " << g;
    for (int i = 1; i <= g; ++i)
      EXPECT_NEAR(conv(1 + i), expect[static_cast<std::size_t>(i - 1)], 1e-12)
          << "g " << g << " i " << i;
    EXPECT_NEAR(J, expect_J, 1e-12) << "g " << g;
  }
}

}  // namespace
