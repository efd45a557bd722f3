// The writer of H^(-1) on a hand-made state: A^(-1) of the twelve-animal
// pedigree in the sparse store and a difference matrix of four typed
// animals, under ascending, reversed and scattered recoded numbers. The
// file must hold A^(-1) plus the difference at the typed animals' numbers,
// smaller index first, in ascending row and column order.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "dense_relationship.h"
#include "prep/pedigree/pedigree_run.h"
#include "prep/pedigree/sparse_store.h"
#include "prep/structures/write_hinv.h"
#include "structure_fixture.h"

namespace {

using zav_test::Element;

const std::vector<std::pair<int, int>> kParents = {{0, 0}, {0, 0}, {0, 0}, {1, 2}, {1, 2},  {3, 0},
                                                   {4, 5}, {4, 6}, {7, 8}, {6, 5}, {9, 10}, {7, 0}};
const int kTyped[4] = {7, 9, 11, 12};  // G positions 1..4
// Lower triangle of the difference by G positions: 1e-12 is left out where
// A^(-1) has no element (7 and 11, 11 and 12 are not related through a
// mating), 1.1e-12 is kept, 0 adds to an element of A^(-1).
const double kD[4][4] = {
    {0.5, 0, 0, 0}, {0.0, -0.25, 0, 0}, {1e-12, 0.125, 0.75, 0}, {0.3, 2e-13, 1.1e-12, 0.2}};

double diff(int p, int q) {
  return p >= q ? kD[p][q] : kD[q][p];
}

class WriteHinv : public ::testing::TestWithParam<int> {
 protected:
  zav_test::ScratchDir dir_;
  zav_test::WorkingDir cwd_{dir_.path()};
};

int number_of(int kind, int animal) {
  static const int scattered[13] = {0, 5, 12, 1, 9, 3, 7, 2, 11, 4, 10, 6, 8};
  return kind == 0 ? animal : kind == 1 ? 13 - animal : scattered[animal];
}

TEST_P(WriteHinv, MergesTheDifferenceIntoTheRowsOfAInverse) {
  const int kind = GetParam();
  auto number = [kind](int a) { return number_of(kind, a); };
  zav::RunContext run("ZAV1    ");
  zav::prep::data::WorkArrays w;
  w.MAXNRM = 20;  // the store grows on the way
  zav::prep::data::ALLOC_MAXNRM(w, run, 0);
  zav::prep::ModelDims dims;
  dims.NRALEV.assign(1, 12);
  zav::modelinfo::RmatArray RMAT;
  RMAT.assign(1, {});
  zav::prep::pedigree::PedigreeRun p{run, w, dims, RMAT};
  zav::prep::pedigree::SparseStore store = zav::prep::pedigree::sparse_store(p);

  const zav_test::Dense Ai = zav_test::dense_inverse(zav_test::relationship_A(kParents, true));
  std::int32_t repeated = 0;
  std::int64_t a_elements = 0;
  for (int a = 1; a <= 12; ++a)
    for (int b = 1; b <= a; ++b)
      if (std::fabs(Ai[a][b]) > 1e-9) {
        zav::prep::pedigree::SPARSE_SET(store, number(a), number(b), Ai[a][b], repeated);
        ++a_elements;
      }

  zav::prep::structures::PgmixWork g;
  g.n_typed = g.n_g = 4;
  g.G_MAT.assign(4, 4, 0.0);
  g.G_MAT_CN.assign(4, 0);
  for (int i = 1; i <= 4; ++i) {
    g.G_MAT_CN(i) = number(kTyped[i - 1]);
    for (int j = 1; j <= i; ++j) g.G_MAT(i, j) = kD[i - 1][j - 1];
    for (int j = i + 1; j <= 4; ++j) g.G_MAT(i, j) = 99.0;  // the upper triangle is not read
  }
  zav::prep::structures::StructureRun s{run, w, dims, RMAT, 1, 0};
  testing::internal::CaptureStdout();
  zav::prep::structures::WRITE_HINV(s, g, 1);
  const std::string out = testing::internal::GetCapturedStdout();

  // Expected elements by recoded numbers.
  std::vector<std::vector<double>> expect(13, std::vector<double>(13, 0.0));
  std::vector<std::vector<bool>> present(13, std::vector<bool>(13, false));
  for (int a = 1; a <= 12; ++a)
    for (int b = 1; b <= 12; ++b)
      if (std::fabs(Ai[a][b]) > 1e-9) {
        expect[number(a)][number(b)] = Ai[a][b];
        present[number(a)][number(b)] = true;
      }
  std::int64_t g_elements = 0, merged = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j <= i; ++j) {
      const int x = number(kTyped[i]), y = number(kTyped[j]);
      const bool in_a = present[x][y];
      if (!in_a && std::fabs(diff(i, j)) <= 1e-12) continue;
      expect[x][y] += diff(i, j);
      if (x != y) expect[y][x] += diff(i, j);
      present[x][y] = present[y][x] = true;
      ++g_elements;
      merged += in_a;
    }

  const std::vector<Element> file = zav_test::elements_of(dir_.read("HINV1"));
  std::pair<int, int> last{0, 0};
  std::int64_t n_lower = 0;
  for (const Element& e : file) {
    ASSERT_TRUE(e.a >= 1 && e.a <= e.b && e.b <= 12) << e.a << " " << e.b;
    EXPECT_LT(last, std::make_pair(e.b, e.a));
    last = {e.b, e.a};
    EXPECT_TRUE(present[e.a][e.b]) << e.a << " " << e.b;
    EXPECT_NEAR(e.v, expect[e.a][e.b], 1e-15) << e.a << " " << e.b;
  }
  for (int a = 1; a <= 12; ++a)
    for (int b = 1; b <= a; ++b) n_lower += present[a][b];
  EXPECT_EQ(static_cast<std::int64_t>(file.size()), n_lower);
  EXPECT_EQ(RMAT(1).n_elem(1), n_lower);
  EXPECT_EQ(zav_test::value_after(out, "No of elements from A^(-1)"), a_elements);
  EXPECT_EQ(zav_test::value_after(out, "No of elements from Gw^(-1)"), g_elements);
  EXPECT_EQ(zav_test::value_after(out, "No of elements in H^(-1)"),
            a_elements + g_elements - merged);
}

INSTANTIATE_TEST_SUITE_P(Numberings, WriteHinv, ::testing::Values(0, 1, 2));

}  // namespace
