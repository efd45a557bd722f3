// The inverse relationship matrices against the inverse of the dense
// tabular matrix: with inbreeding (from LD), without inbreeding for sire and
// dam and for sire and maternal grandsire, the reduced-animal-model version,
// and the phantom-parent-group rules.
#include <gtest/gtest.h>

#include <cmath>

#include "common/child_output.h"
#include "dense_relationship.h"
#include "prep/pedigree/ainv_contrib.h"
#include "prep/pedigree/ainv_noinbreed.h"
#include "prep/pedigree/inbreeding.h"
#include "store_fixture.h"

namespace {

using namespace zav::prep::pedigree;
using pedigree_test::Dense;
using pedigree_test::OwnStore;
using pedigree_test::Pedigree;

// The chain in numbering order; references as a parent counted.
ChainRows chain_of(const Pedigree& p) {
  const int n = static_cast<int>(p.size()) - 1;
  ChainRows rows(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    rows[static_cast<size_t>(i - 1)] = {1000 + i, i, p[i].s, p[i].d, false, false, 0};
    for (int q : {p[i].s, p[i].d})
      if (q) ++rows[static_cast<size_t>(q - 1)].progeny_refs;
  }
  return rows;
}

// Every element of the store equals the lower triangle of `want` on the
// animals in `keep` (all when empty), and every other position is empty.
void expect_matrix(const OwnStore& s, const Dense& want, const std::vector<int>& keep = {}) {
  bool ordered = false;
  auto got = s.elements(&ordered);
  EXPECT_TRUE(ordered);
  const int n = static_cast<int>(want.size()) - 1;
  std::vector<int> ids = keep;
  if (ids.empty())
    for (int i = 1; i <= n; ++i) ids.push_back(i);
  for (int i : ids)
    for (int j : ids) {
      if (j > i) continue;
      const auto it = got.find({i, j});
      const double v = it == got.end() ? 0.0 : it->second;
      EXPECT_NEAR(v, want[i][j], 1e-12) << i << "," << j;
      if (it != got.end()) got.erase(it);
    }
  for (const auto& [pos, v] : got) EXPECT_NEAR(v, 0.0, 1e-12) << pos.first << "," << pos.second;
}

Dense restricted_inverse(const Dense& a, const std::vector<int>& keep, double* log_det) {
  const int m = static_cast<int>(keep.size());
  Dense sub = pedigree_test::zeros(m);
  for (int x = 1; x <= m; ++x)
    for (int y = 1; y <= m; ++y) sub[x][y] = a[keep[x - 1]][keep[y - 1]];
  const Dense inv = pedigree_test::inverse(sub, log_det);
  Dense full = pedigree_test::zeros(static_cast<int>(a.size()) - 1);
  for (int x = 1; x <= m; ++x)
    for (int y = 1; y <= m; ++y) full[keep[x - 1]][keep[y - 1]] = inv[x][y];
  return full;
}

// Full sibs 3 and 4, their mating 5, a sire mated with his daughter (8),
// an animal with data only (11: no parents) and an ancestor known only as
// a parent (12 would come first in the chain; here it is animal 6).
Pedigree ten_animals() {
  return {{}, {0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {0, 0}, {1, 6}, {1, 3}, {8, 5}, {7, 9}};
}

TEST(AinvWithInbreeding, IsTheInverseOfTheTabularMatrix) {
  for (const Pedigree& p : {ten_animals(), pedigree_test::random_pedigree(150, 2, 10, 60)}) {
    const int n = static_cast<int>(p.size()) - 1;
    ParentPairs ped{zav::Array1<std::int32_t>(n), zav::Array1<std::int32_t>(n)};
    for (int i = 1; i <= n; ++i) ped.first(i) = p[i].s, ped.second(i) = p[i].d;
    OwnStore s;
    zav::Array1<double> ad(n), ld(n);
    double ln_sum = 0.0;
    INBREEDING(s.run, 1, ped, {}, ad, ld, ln_sum, 1);
    AINV_CONTRIB(s.store, chain_of(p), ld);
    double log_det = 0.0;
    expect_matrix(s, pedigree_test::inverse(pedigree_test::tabular_A(p), &log_det));
    EXPECT_NEAR(2.0 * ln_sum, log_det, 1e-10);
  }
}

TEST(AinvWithoutInbreeding, SireAndDamRulesInvertTheMatrixOfFixedMendelianVariances) {
  const Pedigree p = ten_animals();
  OwnStore s;
  double ln_sum = 1.0;
  AINV_NOINBREED(s.store, chain_of(p), ln_sum, 2);
  double log_det = 0.0;
  const Dense a = pedigree_test::flow_A(p, 0.5, 0.5, 0.5, 0.75, 0.75);
  expect_matrix(s, pedigree_test::inverse(a, &log_det));
  EXPECT_NEAR(ln_sum, log_det, 1e-12);
  EXPECT_NEAR(ln_sum, 7.0 * std::log(0.5), 1e-14);  // seven animals with both parents
}

TEST(AinvWithoutInbreeding, SireAndMaternalGrandsireRules) {
  // second parent = maternal grandsire; 4 has only a grandsire, 5 only a sire
  const Pedigree p = {{}, {0, 0}, {0, 0}, {1, 2}, {0, 1}, {3, 0}, {3, 1}, {5, 4}, {6, 3}};
  OwnStore s;
  double ln_sum = 0.0;
  AINV_NOINBREED(s.store, chain_of(p), ln_sum, 4);
  double log_det = 0.0;
  const Dense a = pedigree_test::flow_A(p, 0.5, 0.25, 11.0 / 16.0, 0.75, 15.0 / 16.0);
  expect_matrix(s, pedigree_test::inverse(a, &log_det));
  EXPECT_NEAR(ln_sum, log_det, 1e-12);
  const auto m = s.elements();
  EXPECT_EQ(m.at({4, 1}), -4.0 / 15.0);  // animal 4 with its grandsire only
  EXPECT_EQ(m.at({4, 4}), 16.0 / 15.0 + 1.0 / 11.0);
}

TEST(AinvWithoutInbreeding, ReducedAnimalModelInvertsTheMatrixOfTheParents) {
  const Pedigree p = ten_animals();
  const ChainRows rows = chain_of(p);
  std::vector<int> parents;
  for (const ChainRow& r : rows)
    if (r.progeny_refs > 0) parents.push_back(r.number);
  OwnStore s;
  double ln_sum = 0.0;
  ZAVA24(s.store, rows, ln_sum, 2);
  double log_det = 0.0;
  const Dense a = pedigree_test::flow_A(p, 0.5, 0.5, 0.5, 0.75, 0.75);
  expect_matrix(s, restricted_inverse(a, parents, &log_det));
  EXPECT_NEAR(ln_sum, log_det, 1e-12);
  EXPECT_EQ(rows_with_elements(s.store, 10), static_cast<std::int64_t>(parents.size()));

  OwnStore none;
  ChainRows leaves = rows;
  for (ChainRow& r : leaves) r.progeny_refs = 0;
  ZAVA24(none.store, leaves, ln_sum, 2);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(ln_sum, 0.0);
}

TEST(AinvPhantomGroups, GroupsTakeTheShareOfUnknownParents) {
  // rows: 1 group -3, 2 group -4, 3 animal in groups -3/-3, 4 animal with
  // sire 3 and group -4, 5 animal with parents 3 and 4.
  ChainRows rows = {{-3, 1, 0, 0, true, true, 0},
                    {-4, 2, 0, 0, true, true, 0},
                    {10, 3, 1, 1, true, true, 0},
                    {11, 4, 3, 2, false, true, 0},
                    {12, 5, 3, 4, false, false, 0}};
  OwnStore s;
  double ln_sum = 0.0;
  AINV_NOINBREED(s.store, rows, ln_sum, 6, true, 0.5);
  const auto m = s.elements();
  EXPECT_DOUBLE_EQ(m.at({1, 1}), 0.5 + 1.0);  // the value, and v = 1 from animal 3
  EXPECT_DOUBLE_EQ(m.at({3, 1}), -1.0);
  EXPECT_DOUBLE_EQ(m.at({2, 2}), 0.5 + 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(m.at({4, 2}), -2.0 / 3.0);
  EXPECT_DOUBLE_EQ(m.at({3, 2}), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(m.at({3, 3}), 1.0 + 1.0 / 3.0 + 0.5);
  EXPECT_DOUBLE_EQ(m.at({4, 3}), -2.0 / 3.0 + 0.5);
  EXPECT_DOUBLE_EQ(m.at({4, 4}), 4.0 / 3.0 + 0.5);
  EXPECT_DOUBLE_EQ(m.at({5, 5}), 2.0);
  EXPECT_NEAR(ln_sum, std::log(0.75) + std::log(0.5), 1e-15);

  OwnStore without_flag;
  AINV_NOINBREED(without_flag.store, rows, ln_sum, 6);
  EXPECT_DOUBLE_EQ(without_flag.elements().at({1, 1}), 1.0);
}

TEST(AinvDeath, UnnumberedUnknownParentUnderGroupsAndIllegalCodes) {
  zav_test::ScratchDir dir;
  // animal 77 points at the head row (number 0) for its dam
  const ChainRows rows = {{-3, 1, 0, 0, true, true, 0}, {77, 2, 1, 0, true, true, 0}};
  EXPECT_EXIT(ZAV_CHILD(dir, OwnStore s; double l; AINV_NOINBREED(s.store, rows, l, 6)),
              testing::ExitedWithCode(16), "");
  EXPECT_NE(dir.read("ZAV1.log").find("outside every group, ID: 77"), std::string::npos);
  EXPECT_EXIT(ZAV_CHILD(dir, OwnStore s; double l; AINV_NOINBREED(s.store, rows, l, 3)),
              testing::ExitedWithCode(16), "");
  EXPECT_NE(dir.read("ZAV1.log").find("Error computing A**(-1)"), std::string::npos);
  EXPECT_EXIT(ZAV_CHILD(dir, OwnStore s; double l; ZAVA24(s.store, rows, l, 5)),
              testing::ExitedWithCode(16), "");
  EXPECT_NE(dir.read("screen").find("ZAVA24-ERROR ICODE=           5"), std::string::npos);
}

}  // namespace
