// The numerical steps of the single-step structure against dense
// calculations: A times a vector and A11 for an inbred pedigree, and the
// marks of the typed animals and their ancestors.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "dense_relationship.h"
#include "prep/structures/pgmix_compute.h"

namespace {

using zav::prep::structures::PgmixWork;
using zav::prep::structures::ReducedAnimal;

// Eight animals with inbreeding: 5 is a full-sib mating's offspring, 7 a
// mating of 5 with its own parent 3, 8 the offspring of inbred 7 and 6.
const std::vector<std::pair<int, int>> kPedigree = {{0, 0}, {0, 0}, {1, 2}, {1, 2},
                                                    {3, 4}, {1, 0}, {5, 3}, {7, 6}};

PgmixWork reduced(const std::vector<int>& typed) {
  const zav_test::Dense A = zav_test::tabular_A(kPedigree);
  PgmixWork g;
  g.n_red = static_cast<std::int32_t>(kPedigree.size());
  g.n_typed = static_cast<std::int32_t>(typed.size());
  g.PEDMAT1.assign(g.n_red + 1, {}, 0);
  for (std::int32_t m = 1; m <= g.n_red; ++m) {
    ReducedAnimal& a = g.PEDMAT1(m);
    a.id = 100 + m;
    a.pos_red = m;
    a.sire_pos = kPedigree[m - 1].first;
    a.dam_pos = kPedigree[m - 1].second;
    a.f = A[m][m] - 1.0;
  }
  g.A11.assign(g.n_typed, g.n_typed, 0.0);
  g.RPED_ID.assign(g.n_typed, 2, 0);
  for (std::int32_t i = 1; i <= g.n_typed; ++i) {
    g.RPED_ID(i, 1) = 100 + typed[i - 1];
    g.RPED_ID(i, 2) = typed[i - 1];
    g.PEDMAT1(typed[i - 1]).pos_g = i;
  }
  return g;
}

TEST(PgmixNumerics, PedigreeTimesVectorIsTheTabularA) {
  const zav_test::Dense A = zav_test::tabular_A(kPedigree);
  ASSERT_NEAR(A[5][5], 1.25, 1e-15);
  ASSERT_NEAR(A[7][7], 1.375, 1e-15);
  const PgmixWork g = reduced({});
  const std::int32_t n = g.n_red;
  std::vector<double> x(n + 1, 0.0), out(n + 1, 0.0);
  for (std::int32_t i = 1; i <= n; ++i) x[i] = 0.5 * i - 1.0;
  zav::prep::structures::PED_A_TIMES_VECTOR(g.PEDMAT1, out, x, n);
  for (std::int32_t i = 1; i <= n; ++i) {
    double expect = 0.0;
    for (std::int32_t j = 1; j <= n; ++j) expect += A[i][j] * x[j];
    EXPECT_NEAR(out[i], expect, 1e-13) << "row " << i;
  }
}

TEST(PgmixNumerics, A11HoldsThePedigreeRelationshipsOfTheTypedAnimals) {
  const zav_test::Dense A = zav_test::tabular_A(kPedigree);
  const std::vector<int> typed = {3, 5, 7, 8};
  PgmixWork g = reduced(typed);
  zav::prep::structures::SETUP_A11(g);
  for (std::size_t i = 0; i < typed.size(); ++i)
    for (std::size_t j = 0; j < typed.size(); ++j)
      EXPECT_NEAR(g.A11(i + 1, j + 1), A[typed[i]][typed[j]], 1e-14) << i << "," << j;
}

TEST(PgmixNumerics, TracingMarksAncestorsAndKeepsOtherValues) {
  // Rows 1..6: head row 1 (its parents itself), animals 2..6; 5 has
  // parents 3 and 4, 6 has parent 5; 4 is parent of nobody typed yet.
  zav::prep::data::RowTable IDL(13, 6, 0);
  const int parents[7][2] = {{0, 0}, {1, 1}, {1, 1}, {1, 1}, {2, 1}, {3, 4}, {5, 1}};
  for (int r = 1; r <= 6; ++r) {
    IDL(9, r) = parents[r][0];
    IDL(10, r) = parents[r][1];
  }
  const std::int32_t mark = zav::prep::structures::pgmix_mark(3);
  IDL(1, 2) = 7;  // a value of another structure stays
  EXPECT_TRUE(zav::prep::structures::TRACE_ANCESTORS(IDL, mark, 6, 0, 100));
  const int expect[7] = {0, -mark, 7, -mark, -mark, -mark, -mark};
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(IDL(1, r), expect[r]) << "row " << r;
  // A depth limit of 1 stops above the parents of the start row.
  zav::prep::data::RowTable fresh(13, 6, 0);
  for (int r = 1; r <= 6; ++r) {
    fresh(9, r) = parents[r][0];
    fresh(10, r) = parents[r][1];
  }
  EXPECT_FALSE(zav::prep::structures::TRACE_ANCESTORS(fresh, mark, 6, 0, 1));
  EXPECT_EQ(fresh(1, 6), -mark);
  EXPECT_EQ(fresh(1, 5), -mark);
  EXPECT_EQ(fresh(1, 3), 0);
}

}  // namespace
