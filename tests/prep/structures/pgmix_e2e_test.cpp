// The single-step structure end to end: HINVk of a twelve-animal pedigree
// with four genotyped animals against H^(-1) inverted densely from H,
// which is formed from A and the genomic matrix (adjusted and blended as
// asked); the stored difference file and its reuse; the faults.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dense_relationship.h"
#include "structure_fixture.h"

namespace {

using zav_test::Dense;
using zav_test::Element;
using zav_test::has;
using zav_test::OneTraitModel;
using zav_test::ScratchDir;

// Animals 1..12 (sort variable 10 times the ID, so the chain follows the
// IDs); 7 and 9 are inbred.
const std::vector<std::pair<int, int>> kParents = {{0, 0}, {0, 0}, {0, 0}, {1, 2}, {1, 2},  {3, 0},
                                                   {4, 5}, {4, 6}, {7, 8}, {6, 5}, {9, 10}, {7, 0}};
// The order ties this list to kG: row i of kG belongs to kTyped[i], so kG[0][3] = 0.45 is the
// value of animals 7 and 12.
const std::vector<int> kTyped = {7, 9, 11, 12};
// Must stay symmetric, because genomic_text writes the lower triangle alone while expected_hinv
// reads all sixteen values. Two decimals pass unchanged through the six that std::to_string
// writes.
const double kG[4][4] = {{1.10, 0.30, 0.20, 0.45},
                         {0.30, 1.05, 0.40, 0.15},
                         {0.20, 0.40, 0.95, 0.10},
                         {0.45, 0.15, 0.10, 1.20}};

// One line per animal with ID, two parents (0 when unknown) and sort variable; the first line is
// "12 7 0 120". Running from 12 down to 1 puts offspring before their parents, so a right result
// cannot come from the order of the lines.
std::string pedigree_text() {
  std::string s;
  for (int i = 12; i >= 1; --i)
    s += std::to_string(i) + " " + std::to_string(kParents[i - 1].first) + " " +
         std::to_string(kParents[i - 1].second) + " " + std::to_string(10 * i) + "\n";
  return s;
}

// Ten lines: the lower triangle with its diagonal. An even i puts the animal of row i first and an
// odd i puts it second, so i = 1, j = 0 gives "7 9 0.300000" and i = 2, j = 0 gives "11 7
// 0.200000".
std::string genomic_text() {
  std::string s;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j <= i; ++j)  // pairs in both orders
      s += (i % 2 == 0 ? std::to_string(kTyped[i]) + " " + std::to_string(kTyped[j])
                       : std::to_string(kTyped[j]) + " " + std::to_string(kTyped[i])) +
           " " + std::to_string(kG[i][j]) + "\n";
  return s;
}

OneTraitModel pgmix_model(const std::string& var_str) {
  OneTraitModel m;
  m.var_str = {var_str};
  // Animals 6 to 12 get one record each (animal 7: herd 2, y = 3.5). Animals 1 to 5 have no data
  // and enter through the pedigree alone.
  for (int a = 6; a <= 12; ++a) m.records.emplace_back(1 + a % 2, a, 0.5 * a);
  return m;
}

void write_inputs(const ScratchDir& dir) {
  dir.write("ped.txt", pedigree_text());
  // Out of ID order and with text after the 9; neither may change the result.
  dir.write("typed.txt", "12\n9 genotyped later\n7\n11\n");
  dir.write("g.txt", genomic_text());
}

// The two logarithms add up to ln|H|, because |H| = |A| |Gw| / |A22|.
struct Expected {
  Dense hinv;
  // ln|Gw| - ln|A22|, also expected as the value of the leading record in the stored difference
  // file.
  double ln_gw_a11 = 0.0;
  double ln_a = 0.0;
};

// The determinant is the squared product of the diagonal of the factor, so the logs of that
// diagonal are summed and doubled: diag(4, 9) gives 2 (ln 2 + ln 3) = ln 36. A negative pivot
// would make the result NaN.
double ln_det(const Dense& m) {
  // Cholesky of a positive definite matrix held 1-based.
  const std::size_t n = m.size() - 1;
  Dense l(n + 1, std::vector<double>(n + 1, 0.0));
  double s = 0.0;
  // Works column by column: column j needs the columns to its left complete, and its own diagonal
  // before the elements below it, which are divided by that diagonal.
  for (std::size_t j = 1; j <= n; ++j) {
    double d = m[j][j];
    for (std::size_t k = 1; k < j; ++k) d -= l[j][k] * l[j][k];
    l[j][j] = std::sqrt(d);
    s += std::log(l[j][j]);
    for (std::size_t i = j + 1; i <= n; ++i) {
      double v = m[i][j];
      for (std::size_t k = 1; k < j; ++k) v -= l[i][k] * l[j][k];
      l[i][j] = v / l[j][j];
    }
  }
  return 2.0 * s;
}

// H = A + B (Gw - A22) B' with B = A(:, typed) A22^(-1), inverted densely.
Expected expected_hinv(bool inbreeding, bool adjust, double w) {
  const Dense A = zav_test::relationship_A(kParents, inbreeding);
  const int n = 12, k = 4;
  Dense A22(k + 1, std::vector<double>(k + 1, 0.0)), G(k + 1, std::vector<double>(k + 1, 0.0));
  for (int i = 1; i <= k; ++i)
    for (int j = 1; j <= k; ++j) {
      // A is indexed by animal ID from 1 and kTyped by position from 0, hence the two shifts;
      // A22[1][2] is A[7][9].
      A22[i][j] = A[kTyped[i - 1]][kTyped[j - 1]];
      G[i][j] = kG[i - 1][j - 1];
    }
  // Shifts and scales G so that its mean diagonal and mean off-diagonal equal those of A22: (dG +
  // alfa) / beta = dA and (oG + alfa) / beta = oA. The divisor 6 is the number of pairs among four
  // animals and must change with k. Equal means dG and oG would give beta = 0, which has no
  // solution.
  if (adjust) {
    double dA = 0, dG = 0, oA = 0, oG = 0;
    for (int i = 1; i <= k; ++i) {
      dA += A22[i][i] / k;
      dG += G[i][i] / k;
      for (int j = 1; j < i; ++j) {
        oA += A22[i][j] / 6;
        oG += G[i][j] / 6;
      }
    }
    const double beta = (dG - oG) / (dA - oA), alfa = beta * dA - dG;
    for (int i = 1; i <= k; ++i)
      for (int j = 1; j <= k; ++j) G[i][j] = (G[i][j] + alfa) / beta;
  }
  // Blending comes after the adjustment, so w mixes A22 with the adjusted G. With w = 0.05 each
  // element is 0.95 G + 0.05 A22; with w = 0 Gw is G itself.
  Dense Gw = G;
  for (int i = 1; i <= k; ++i)
    for (int j = 1; j <= k; ++j) Gw[i][j] = (1 - w) * G[i][j] + w * A22[i][j];
  const Dense A22i = zav_test::dense_inverse(A22);
  Dense B(n + 1, std::vector<double>(k + 1, 0.0));
  // For a typed animal this gives a unit row, since its row of A(:, typed) is a row of A22. The
  // typed block of H therefore becomes Gw exactly, and other animals change in proportion to their
  // regression on the typed ones.
  for (int a = 1; a <= n; ++a)
    for (int j = 1; j <= k; ++j)
      for (int l = 1; l <= k; ++l) B[a][j] += A[a][kTyped[l - 1]] * A22i[l][j];
  Dense H = A;
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b)
      for (int i = 1; i <= k; ++i)
        for (int j = 1; j <= k; ++j) H[a][b] += B[a][i] * (Gw[i][j] - A22[i][j]) * B[b][j];
  return {zav_test::dense_inverse(H), ln_det(Gw) - ln_det(A22), ln_det(A)};
}

// Compares HINV (smaller index first, ascending rows and columns) with the
// dense inverse; the recoded numbers follow the IDs.
void expect_hinv(const std::vector<Element>& file, const Dense& hinv) {
  // A failed ASSERT leaves this helper only; the calling test goes on with its remaining checks.
  ASSERT_FALSE(file.empty());
  // Starts at zero, so a pair that the file leaves out is compared as 0 with the dense inverse.
  Dense got(13, std::vector<double>(13, 0.0));
  std::pair<int, int> last{0, 0};
  for (const Element& e : file) {
    ASSERT_TRUE(e.a >= 1 && e.a <= e.b && e.b <= 12) << e.a << " " << e.b;
    // The key is (larger index, smaller index), as in (1,1), (1,2), (2,2) for a, b. The strict
    // comparison also fails on a repeated pair, which would otherwise overwrite the earlier value
    // in got unnoticed.
    EXPECT_LT(last, std::make_pair(e.b, e.a)) << "order at " << e.a << " " << e.b;
    last = {e.b, e.a};
    got[e.a][e.b] = got[e.b][e.a] = e.v;
  }
  for (int a = 1; a <= 12; ++a)
    for (int b = 1; b <= 12; ++b)
      EXPECT_NEAR(got[a][b], hinv[a][b], 1e-10) << "animals " << a << ", " << b;
}

TEST(PgmixE2E, HinvIsTheInverseOfHFromAAndG) {
  // The expected matrix takes inbreeding into account for method 1 and ignores it for method 2.
  // The cases cover plain G, adjustment with blending, and blending alone.
  struct Case {
    std::string options;
    int method;
    bool adjust;
    double w;
  } cases[] = {{"", 1, false, 0.0}, {" 0.05 G-ADJUST", 1, true, 0.05}, {" 0.1", 2, false, 0.1}};
  for (const Case& c : cases) {
    ScratchDir dir;
    write_inputs(dir);
    const zav_test::RunResult r =
        zav_test::run_zav1(dir, pgmix_model("$VAR_STR 1 PGMIX " + std::to_string(c.method) +
                                            " ASCII ped.txt typed.txt g.txt" + c.options));
    EXPECT_TRUE(zav_test::finished(r)) << r.out;
    const std::vector<Element> file = zav_test::elements_of(dir.read("HINV1"));
    const Expected x = expected_hinv(c.method == 1, c.adjust, c.w);
    expect_hinv(file, x.hinv);
    const zav_test::StructureInfo info = zav_test::structure_info(dir, 1);
    // ln|A| plus ln|Gw| - ln|A22| is ln|H|, the determinant of H and not of its inverse.
    EXPECT_NEAR(info.ldet, x.ln_a + x.ln_gw_a11, 1e-10);
    EXPECT_EQ(info.n_elem, static_cast<long long>(file.size()));
    EXPECT_EQ(info.n_anim3, 4);
    EXPECT_EQ(zav_test::value_after(r.out, "No of elements in H^(-1)"),
              static_cast<long long>(file.size()));
    EXPECT_EQ(zav_test::value_after(r.out, "Number of typed animals"), 4);
    // The count is written from column 60, over the end of its label.
    EXPECT_EQ(zav_test::line_with(r.out, "Number of animals in pedigree for"),
              "                 Number of animals in pedigree for typed in          12");
    EXPECT_EQ(has(r.out, "Adjusting the G-matrix"), c.adjust);
    EXPECT_FALSE(dir.exists("AINV1"));
  }
}

TEST(PgmixE2E, ReuseOfTheStoredDifferenceGivesTheSameHinv) {
  ScratchDir store, reuse;
  write_inputs(store);
  const zav_test::RunResult s = zav_test::run_zav1(
      store, pgmix_model("$VAR_STR 1 PGMIX_S 1 ASCII ped.txt typed.txt g.txt 0.05 G-ADJUST"));
  EXPECT_TRUE(zav_test::finished(s)) << s.out;
  const std::vector<Element> stored = zav_test::elements_of(store.read("Gw_A11_Inv_Stored1"));
  // One leading record with identities 0 0 for the log determinant, then the 4 * 5 / 2 = 10
  // elements of the lower triangle of the typed animals.
  ASSERT_EQ(stored.size(), 11u);
  EXPECT_EQ(stored[0].a, 0);
  EXPECT_EQ(stored[0].b, 0);
  EXPECT_NEAR(stored[0].v, expected_hinv(true, true, 0.05).ln_gw_a11, 1e-10);
  // The stored identities are the original IDs 7 and 9, not positions 1 and 2 among the typed
  // animals.
  EXPECT_EQ(stored[1].a, 7);
  EXPECT_EQ(stored[1].b, 7);
  EXPECT_EQ(stored[2].a, 7);
  EXPECT_EQ(stored[2].b, 9);
  EXPECT_TRUE(has(s.out, "It contains           10 elements")) << s.out;
  EXPECT_TRUE(has(s.out, "has been stored in a file named Gw_A11_Inv_Stored1"));

  reuse.write("ped.txt", pedigree_text());
  reuse.write("typed.txt", "7\n9\n11\n12\n");
  // The second directory gets no g.txt, so the genomic part can only come from the stored file.
  reuse.write("stored", store.read("Gw_A11_Inv_Stored1"));
  const zav_test::RunResult r =
      zav_test::run_zav1(reuse, pgmix_model("$VAR_STR 1 PGMIX_R 1 ASCII ped.txt typed.txt stored"));
  EXPECT_TRUE(zav_test::finished(r)) << r.out;
  // Compared byte for byte, without a tolerance: the stored doubles are binary and lose no digits
  // between the two runs.
  EXPECT_EQ(reuse.read("HINV1"), store.read("HINV1"));
  EXPECT_EQ(zav_test::structure_info(reuse, 1).ldet, zav_test::structure_info(store, 1).ldet);
  // The table of the first elements: always after storing, on request after reusing.
  const std::string table = "Max first 250 elements in Gw^(-1) -A11^(-1) for random factor    1";
  EXPECT_TRUE(has(s.out, table));
  EXPECT_FALSE(has(r.out, table));
  EXPECT_EQ(zav_test::value_after(r.out, "No. of elements read"), 10);
}

TEST(PgmixE2E, FaultsOfTheInputsEndTheRun) {
  // Each case spoils one input. In the G-ADJUST case all values are 0.5, so the mean diagonal
  // equals the mean off-diagonal and the scale would be 0. In the last case Gw is all ones, and
  // its second pivot is 1 - 1 * 1 = 0.
  struct Case {
    std::string typed, genomic, options, message;
  } cases[] = {
      {"7\n9\n99\n11\n12\n", genomic_text(), "",
       "The pedigree file do not include all typed individuals"},
      {"7\n9\n11\n12\n", genomic_text() + "12 12 1.0\n", "",
       "or the same individual has more than 1 diagonal element"},
      {"7\n9\n11\n12\n7\n", genomic_text(), "",
       "individuals are in the genomic relationship matrix"},
      {"7\n9\n11\n12\n", genomic_text() + "8 7 0.1\n", "", "MESSAGE  : Individual with ID:8\n"},
      {"7\n9\n11\n12\n", genomic_text() + "99 7 0.1\n", "", "are in the pedigree file"},
      {"7\n", "7 7 1.0\n", "", "needs at least 2 typed animals"},
      {"7\n9\n", "7 7 0.5\n9 9 0.5\n7 9 0.5\n", " 0 G-ADJUST",
       "G-ADJUST for random factor 1 is not possible:"},
      {"7\n9\n", "7 7 1.0\n9 9 1.0\n7 9 1.0\n", "",
       "Routine potrf, Gw: Leading minor of order: 2 is not positive-definite"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("ped.txt", pedigree_text());
    dir.write("typed.txt", c.typed);
    dir.write("g.txt", c.genomic);
    const zav_test::RunResult r = zav_test::run_zav1(
        dir, pgmix_model("$VAR_STR 1 PGMIX 1 ASCII ped.txt typed.txt g.txt" + c.options));
    EXPECT_EQ(r.exit_status, 16) << c.message;
    EXPECT_TRUE(has(dir.read("ZAV1.log"), c.message)) << c.message << "\n" << dir.read("ZAV1.log");
    EXPECT_FALSE(dir.exists("HINV1")) << c.message;
  }
}

TEST(PgmixE2E, StoredFileWithAnAncestorOrAStrangerIsRefused) {
  ScratchDir store;
  write_inputs(store);
  // The result of this run is not looked at; the size check below stops the test if no full stored
  // file came out.
  zav_test::run_zav1(store, pgmix_model("$VAR_STR 1 PGMIX_S 1 ASCII ped.txt typed.txt g.txt"));
  std::vector<Element> stored = zav_test::elements_of(store.read("Gw_A11_Inv_Stored1"));
  ASSERT_EQ(stored.size(), 11u);
  // Animal 8 is in the pedigree as a parent of 9 but is not typed; 99 is in neither file.
  struct Case {
    int id;
    std::string message;
  } cases[] = {{8, "Individual with ID:8\n"}, {99, "are in the pedigree file"}};
  for (const Case& c : cases) {
    std::vector<Element> bad = stored;
    // Appended after the eleven valid records, so the whole file has to be checked and not just
    // its start.
    bad.push_back({c.id, 7, 0.25});
    ScratchDir dir;
    dir.write("ped.txt", pedigree_text());
    dir.write("typed.txt", "7\n9\n11\n12\n");
    dir.write("stored", zav_test::element_bytes(bad));
    const zav_test::RunResult r =
        zav_test::run_zav1(dir, pgmix_model("$VAR_STR 1 PGMIX_R 1 ASCII ped.txt typed.txt stored"));
    EXPECT_EQ(r.exit_status, 16);
    EXPECT_TRUE(has(dir.read("ZAV1.log"), c.message)) << dir.read("ZAV1.log");
    EXPECT_FALSE(dir.exists("HINV1"));
  }
}

TEST(PgmixE2E, HinvThatCannotBeWrittenEndsTheRun) {
  ScratchDir dir;
  write_inputs(dir);
  // A directory under the output name cannot be opened as a file for writing, whatever rights the
  // user running the test has.
  std::filesystem::create_directory(dir / "HINV1");
  const zav_test::RunResult r =
      zav_test::run_zav1(dir, pgmix_model("$VAR_STR 1 PGMIX 1 ASCII ped.txt typed.txt g.txt"));
  EXPECT_EQ(r.exit_status, 16);
  EXPECT_TRUE(has(dir.read("ZAV1.log"), "ERROR writing H**(-1) for random factor: 1"));
  // A new directory is needed, since the first one still blocks HINV1. Here HINV1 is free and the
  // stored file is the one that fails.
  ScratchDir dir2;
  write_inputs(dir2);
  std::filesystem::create_directory(dir2 / "Gw_A11_Inv_Stored1");
  const zav_test::RunResult r2 =
      zav_test::run_zav1(dir2, pgmix_model("$VAR_STR 1 PGMIX_S 1 ASCII ped.txt typed.txt g.txt"));
  EXPECT_EQ(r2.exit_status, 16);
  EXPECT_TRUE(has(dir2.read("ZAV1.log"), "ERROR writing Gw^(-1) - A11^(-1) for random factor: 1"));
}

}  // namespace
