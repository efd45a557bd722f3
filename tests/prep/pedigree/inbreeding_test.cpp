// Inbreeding and the diagonal of L against the tabular relationship matrix
// and against the column method over all animals, as written.
#include "prep/pedigree/inbreeding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/child_output.h"
#include "dense_relationship.h"

namespace {

using namespace zav::prep::pedigree;
using pedigree_test::Pedigree;

// Index 0 of the pedigree is a placeholder, so n is one less than its size and the copy runs from
// 1 to n. A parent code of 0 passes through as unknown.
ParentPairs pairs_of(const Pedigree& p) {
  const int n = static_cast<int>(p.size()) - 1;
  ParentPairs x{zav::Array1<std::int32_t>(n), zav::Array1<std::int32_t>(n)};
  for (int i = 1; i <= n; ++i) {
    x.first(i) = p[static_cast<size_t>(i)].s;
    x.second(i) = p[static_cast<size_t>(i)].d;
  }
  return x;
}

// ad holds the diagonal of the relationship matrix A, ld the diagonal of L in A = LL', and ln_sum
// the sum of ln(ld), all indexed by animal from 1.
struct Result {
  zav::Array1<double> ad, ld;
  double ln_sum = 0.0;
};

Result run(int method, const ParentPairs& ped, int threads = 1,
           std::span<const std::int32_t> chain = {}) {
  zav::RunContext ctx("ZAV1");
  Result r;
  r.ad.assign(ped.size(), 0.0);
  r.ld.assign(ped.size(), 0.0);
  INBREEDING(ctx, method, ped, chain, r.ad, r.ld, r.ln_sum, threads);
  // Method 1 already yields the diagonal of A, while the other method yields the inbreeding
  // coefficient, which is one less. Adding 1 here lets the tests compare both on one scale.
  if (method != 1)
    for (double& a : r.ad) a += 1.0;
  return r;
}

// 1 and 2 founders; 3, 4 their full sibs; 5 a full-sib mating; 6 founder;
// 7 = 1 x 6; 8 = 1 x 3 a parent-offspring mating; 9 = 8 x 5; 10 = 7 x 9.
Pedigree ten_animals() {
  return {{}, {0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {0, 0}, {1, 6}, {1, 3}, {8, 5}, {7, 9}};
}

// Comparing bytes is stricter than ==: 0.0 and -0.0 differ, and no rounding difference passes.
bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(Inbreeding, BothMethodsGiveTheTabularDiagonalAndLogDeterminant) {
  const Pedigree p = ten_animals();
  const auto a = pedigree_test::tabular_A(p);
  double log_det = 0.0;
  pedigree_test::inverse(a, &log_det);
  const ParentPairs ped = pairs_of(p);
  for (int method : {1, 11}) {
    SCOPED_TRACE(method);
    const Result r = run(method, ped);
    for (int i = 1; i <= 10; ++i) {
      EXPECT_NEAR(r.ad(i), a[i][i], 1e-14) << i;
      const int s = p[i].s, d = p[i].d;
      // The Mendelian variance expected for ld squared, lowered by the parents' inbreeding a(s,s)
      // - 1 and a(d,d) - 1. For animal 9 = 8 x 5 both diagonals are 1.25, so dv = 0.5 - 0.5 / 4 =
      // 0.375.
      const double dv = (s && d) ? 0.5 - (a[s][s] + a[d][d] - 2.0) / 4.0
                        : s      ? 0.75 - (a[s][s] - 1.0) / 4.0
                        : d      ? 0.75 - (a[d][d] - 1.0) / 4.0
                                 : 1.0;
      EXPECT_NEAR(r.ld(i) * r.ld(i), dv, 1e-14) << i;
    }
    EXPECT_DOUBLE_EQ(r.ad(5), 1.25);  // full-sib mating
    EXPECT_DOUBLE_EQ(r.ad(8), 1.25);  // sire mated with his daughter
    // The determinant of A is the product of the squared ld, hence twice the sum of their
    // logarithms.
    EXPECT_NEAR(2.0 * r.ln_sum, log_det, 1e-12);
  }
}

TEST(Inbreeding, UnknownParentsAndASingleAnimal) {
  const Result one = run(1, pairs_of({{}, {0, 0}}));
  EXPECT_EQ(one.ad(1), 1.0);
  EXPECT_EQ(one.ld(1), 1.0);
  EXPECT_EQ(one.ln_sum, 0.0);
  const Result rec = run(11, pairs_of({{}, {0, 0}}));
  EXPECT_EQ(rec.ad(1), 1.0);
  EXPECT_EQ(rec.ld(1), 1.0);
}

TEST(Inbreeding, ColumnMethodMatchesTheFullColumnComputationBitForBit) {
  const Pedigree p = pedigree_test::random_pedigree(2000, 7);
  std::vector<double> ad, ld;
  double ln_sum = 0.0;
  pedigree_test::full_column_method(p, ad, ld, ln_sum);
  const Result r = run(1, pairs_of(p));
  int inbred = 0;
  for (int i = 1; i <= 2000; ++i) {
    ASSERT_TRUE(same_bits(r.ad(i), ad[i])) << i;
    ASSERT_TRUE(same_bits(r.ld(i), ld[i])) << i;
    if (ad[i] > 1.0) ++inbred;
  }
  EXPECT_TRUE(same_bits(r.ln_sum, ln_sum));
  // Without enough inbred animals the bitwise match would say little about the inbreeding terms.
  EXPECT_GT(inbred, 200);  // the fixture does exercise inbreeding
}

TEST(Inbreeding, RecursiveMethodIsTheSameOnOneAndFourThreadsAndAgreesWithTheTable) {
  const Pedigree p = pedigree_test::random_pedigree(2000, 11);
  const ParentPairs ped = pairs_of(p);
  const Result one = run(11, ped, 1);
  const Result four = run(11, ped, 4);
  const Result column = run(1, ped);
  const auto a = pedigree_test::tabular_A(p);
  for (int i = 1; i <= 2000; ++i) {
    // The thread count must not change a single bit, whereas the table and the column method round
    // differently and are held to a tolerance.
    ASSERT_TRUE(same_bits(one.ad(i), four.ad(i))) << i;
    ASSERT_TRUE(same_bits(one.ld(i), four.ld(i))) << i;
    EXPECT_NEAR(one.ad(i), a[i][i], 1e-12) << i;
    EXPECT_NEAR(one.ld(i), column.ld(i), 1e-12) << i;
  }
  EXPECT_TRUE(same_bits(one.ln_sum, four.ln_sum));
  EXPECT_NEAR(one.ln_sum, column.ln_sum, 1e-9);
}

// Numbers that put progeny before parents (the reverse numbering of the
// iteration-on-data runs) give every animal the values it has under the
// forward numbering.
TEST(Inbreeding, ReverseNumberingGivesEachAnimalItsOwnValues) {
  const Pedigree p = pedigree_test::random_pedigree(500, 3);
  const int n = 500;
  // Maps 1 to 500 and 500 to 1; 0 has to stay 0, or unknown parents would turn into animal 501.
  auto rev = [&](int i) { return i ? n + 1 - i : 0; };
  Pedigree q(static_cast<size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) q[rev(i)] = {rev(p[i].s), rev(p[i].d)};
  std::vector<std::int32_t> chain;  // processing order: the forward order
  // In the new numbers the chain reads 500, 499, ..., 1, so parents still come before their
  // progeny.
  for (int i = 1; i <= n; ++i) chain.push_back(rev(i));
  for (int method : {1, 11}) {
    SCOPED_TRACE(method);
    const Result fwd = run(method, pairs_of(p));
    const Result back = run(method, pairs_of(q), 2, chain);
    // Without the chain the order of the arithmetic may differ, so only closeness is asked.
    const Result back_no_chain = run(method, pairs_of(q), 2);
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(same_bits(fwd.ad(i), back.ad(rev(i)))) << i;
      ASSERT_TRUE(same_bits(fwd.ld(i), back.ld(rev(i)))) << i;
      ASSERT_NEAR(fwd.ad(i), back_no_chain.ad(rev(i)), 1e-13) << i;
    }
    EXPECT_TRUE(same_bits(fwd.ln_sum, back.ln_sum));
  }
}

TEST(Inbreeding, RelationshipRecursionAgreesWithTheTable) {
  const Pedigree p = pedigree_test::random_pedigree(300, 5);
  const ParentPairs ped = pairs_of(p);
  zav::RunContext ctx("ZAV1");
  zav::Array1<double> f(300), ld(300);
  double ln_sum = 0.0;
  // Called directly and not through run(), because REL_COEF is given the coefficients without the
  // added 1.
  INBREEDING(ctx, 11, ped, {}, f, ld, ln_sum, 1);
  ParentFirstOrder order;
  std::string error;
  ASSERT_TRUE(parent_first_order(ped, {}, order, error));
  RelCoefContext rc{f, ped, order, {}};
  const auto a = pedigree_test::tabular_A(p);
  // Strides of 7 and 5 sample 43 x 60 pairs, on both sides of the diagonal and on it, such as
  // (1,1) and (36,36).
  for (int i = 1; i <= 300; i += 7)
    for (int j = 1; j <= 300; j += 5) EXPECT_NEAR(REL_COEF(rc, i, j), a[i][j], 1e-13);
  // An unknown parent is related to no animal, as in the table.
  EXPECT_EQ(REL_COEF(rc, 0, 5), 0.0);
}

TEST(InbreedingDeath, ACycleOfParentsIsReported) {
  zav_test::ScratchDir dir;
  // Animals 1 and 2 are each other's first parent, so no order can put parents first. The run ends
  // its process with status 16, hence the child.
  const ParentPairs ped = pairs_of({{}, {2, 0}, {1, 0}});
  EXPECT_EXIT(ZAV_CHILD(dir, run(1, ped)), testing::ExitedWithCode(16), "");
  EXPECT_NE(dir.read("screen").find("parents of the pedigree form a cycle"), std::string::npos);
}

}  // namespace
