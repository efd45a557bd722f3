// The proposals of a model move of a pedigree effect: a move up draws the
// new component level by level with the parents first (Mendelian sampling
// of its deviation from the regression on the kept components), and the
// move down from the result recovers the same deviates and log-Jacobian.
#include <gtest/gtest.h>

#include <cmath>

#include "gibbs/pedigree_proposals.h"

namespace {

using zav::Array1;
using zav::Array2;

TEST(PedigreeProposals, MoveDownInvertsMoveUp) {
  zav::gibbs::QornState st;
  st.NRAMAT = 1;
  st.mi.RMAT.assign(2, zav::modelinfo::RmatRecord{});
  st.mi.RMAT(1).type = "PED";
  st.mi.RMAT(1).n_rc = 2;
  constexpr int n = 5, offset = 3;
  st.mi.NRALEV.assign(1, n);
  st.mi.NBEGRA.assign(2, 0);
  st.mi.NBEGRA(1) = offset;
  st.sol.assign(offset + 2 * n, 0.0);
  const double a[n] = {0.4, -1.1, 0.25, 0.8, -0.3};
  for (int i = 1; i <= n; ++i) st.sol(offset + 2 * (i - 1) + 1) = a[i - 1];
  // Founders 1 and 2; 3 = 1 x 2; 4 has sire 5, listed after it; 5 = 3 x 2
  // (the dam given as a negative level).
  st.td.PEDMAT.assign(2, n, 0);
  st.td.PEDMAT(1, 3) = 1;
  st.td.PEDMAT(2, 3) = 2;
  st.td.PEDMAT(1, 4) = 5;
  st.td.PEDMAT(1, 5) = 3;
  st.td.PEDMAT(2, 5) = -2;
  st.rng.ranmar.RMARIN(1802, 9373);
  Array2<double> W(2, 2, 0.0);
  W(1, 1) = 1.0;
  W(1, 2) = W(2, 1) = 0.3;
  W(2, 2) = 0.5;
  Array1<std::int32_t> larger(2, 0);
  larger(1) = 2;
  larger(2) = 1;

  Array1<double> up(2 * n, 0.0), zup(n, 0.0);
  double Jup = 0.0;
  std::int32_t status = 0;
  zav::gibbs::sampanim(st, larger, 1, false, up, zup, W, Jup, status);
  // The kept component is carried over, the new one follows the pedigree.
  const double beta = 0.3, w = static_cast<float>(std::sqrt(0.5 - 0.09));
  auto d = [&](int i) { return up(2 * (i - 1) + 2) - beta * a[i - 1]; };
  const double sd2 = static_cast<float>(w) * 0.70710677f, sd1 = static_cast<float>(w) * 0.8660254f;
  for (int i = 1; i <= n; ++i) EXPECT_DOUBLE_EQ(up(2 * (i - 1) + 1), a[i - 1]);
  EXPECT_NEAR(d(1), w * zup(1), 1e-14);
  EXPECT_NEAR(d(2), w * zup(2), 1e-14);
  EXPECT_NEAR(d(3), 0.5 * (d(1) + d(2)) + sd2 * zup(3), 1e-14);
  EXPECT_NEAR(d(5), 0.5 * (d(3) + d(2)) + sd2 * zup(5), 1e-14);
  EXPECT_NEAR(d(4), 0.5 * d(5) + sd1 * zup(4), 1e-14);
  EXPECT_NEAR(Jup, 2 * std::log(w) + 2 * std::log(sd2) + std::log(sd1), 1e-12);
  // The solutions in force are not touched by the proposal.
  for (int i = 1; i <= n; ++i) EXPECT_EQ(st.sol(offset + 2 * i), 0.0);

  // The move down from the larger model's solutions.
  for (int c = 1; c <= 2 * n; ++c) st.sol(offset + c) = up(c);
  Array1<double> down(2 * n, 0.0), zdown(n, 0.0);
  double Jdown = 0.0;
  zav::gibbs::sampanim(st, larger, 1, true, down, zdown, W, Jdown, status);
  for (int i = 1; i <= n; ++i) {
    EXPECT_NEAR(zdown(i), zup(i), 1e-12) << i;
    EXPECT_DOUBLE_EQ(down(2 * (i - 1) + 1), a[i - 1]);
    EXPECT_EQ(down(2 * (i - 1) + 2), 0.0);
  }
  EXPECT_NEAR(Jdown, Jup, 1e-12);
}

}  // namespace
