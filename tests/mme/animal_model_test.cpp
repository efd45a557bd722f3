// A two-trait animal model with a missing trait, solved densely: the
// solutions with their prediction error variance blocks, the residuals of
// the records in both file forms, the trait deviations of both traits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "common/fio/units.h"
#include "mme/residuals.h"
#include "mme/sol_pev.h"
#include "mme/solution_file.h"
#include "mme/td_ptd.h"
#include "post_fixture.h"

namespace {

using namespace zav::mme;
using mme_test::inverse2;
using post_test::Entry;
using post_test::Record;
using zav::Array1;
using zav::Array2;

// -999999 is exactly representable as a float, so the `!=` tests against it in SetUp are exact.
constexpr float kMissing = -999999.0f;

// Traits Y1 = herd + animal, Y2 = herd + animal; animal a PED effect of
// order 2 on the pedigree 1, 2 founders; 3 = 1 x 2; 4 = 1 x unknown;
// 5 = 3 x 4. Equations: herd of Y1 1-2, herd of Y2 3-4, animal L trait t
// at 4 + 2(L-1) + t. Integer columns: herd, animal, trait pattern,
// missing-trait pattern, record number; real columns: Y1, Y2.
class AnimalModel : public post_test::PostFixture {
 protected:
  // Four herd equations plus two traits for each of five animals: 4 + 2 * 5 = 14.
  static constexpr std::int32_t kNeq = 14;
  post_test::DenseSystem sys{kNeq};
  std::vector<Record> recs;
  Array2<double> R, G;
  // Indexed by missing-trait pattern minus 1: both traits present, Y1 only, Y2 only.
  std::vector<Array2<double>> pattern_inv;
  const std::int32_t codes[5] = {5001, 5002, 5003, 5004, 5005};
  const std::int32_t recoded[5] = {2, 1, 3, 5, 4};  // recoded number of each code-table record
  Array2<double> stored_inverse;  // the inverse in its lower triangle, garbage above

  struct Obs {
    std::int32_t herd, animal;
    float y1, y2;
  };

  // Builds the model tables first, then the records, then solves the equations densely in sys. The
  // solution goes to the fixture by set_solution, while sys keeps its own copy for the expected
  // values. The tests rely on the code table, the records file and the buffers set up at the end.
  void SetUp() override {
    PostFixture::SetUp();
    set_sizes(
        {.traits = 2, .ints = 5, .reals = 2, .levels = 2, .random_start = 4, .random_levels = 5});
    tab.IMETHOD = 30;
    // Offset of the herd equations of trait 2, so its levels 1 and 2 fall on equations 3 and 4.
    tab.NBEGF(2, 1) = 2;
    set_trait(MODEL(1), "Y1", 1, {1}, 1);
    set_trait(MODEL(2), "Y2", 2, {1}, 1);
    set_random(RMAT(1), "PED", 2, {{1, 2, 1}, {2, 2, 2}});
    RMAT(1).l_sol_pev = true;
    R.assign(2, 2);
    R(1, 1) = 2.0, R(1, 2) = R(2, 1) = 0.5, R(2, 2) = 1.5;
    G.assign(2, 2);
    G(1, 1) = 1.0, G(1, 2) = G(2, 1) = 0.3, G(2, 2) = 0.8;
    // With one trait missing, the weight is the inverse of the remaining 1 x 1 block, not an
    // element of the full inverse: for Y1 alone 1 / 2.0 = 0.5, whereas the full inverse has 1.5 /
    // 2.75 = 0.545 there.
    Array2<double> only1(2, 2, 0.0), only2(2, 2, 0.0);
    only1(1, 1) = 1.0 / R(1, 1);
    only2(2, 2) = 1.0 / R(2, 2);
    pattern_inv = {inverse2(R(1, 1), R(2, 1), R(2, 2)), only1, only2};
    set_residual(R, pattern_inv);
    store.NFIXEQ = 4;

    // The set covers each pattern: both traits, Y1 only, Y2 only, and a last record with neither,
    // which must add nothing to the equations or to the output. Animal 2 has no record at all and
    // animal 1 only the empty one.
    const Obs obs[] = {{1, 3, 10.0f, 20.0f},      {1, 4, 11.0f, kMissing}, {2, 5, 12.5f, 21.0f},
                       {2, 3, kMissing, 19.0f},   {1, 5, 9.5f, 22.0f},     {2, 4, 13.0f, 18.5f},
                       {1, 1, kMissing, kMissing}};
    std::int32_t n = 0;
    for (const Obs& o : obs) {
      const bool t1 = o.y1 != kMissing, t2 = o.y2 != kMissing;
      Record r;
      // Bit mask with trait 1 in the high bit: 3 is both, 2 is Y1 only, 1 is Y2 only, 0 is none.
      // Trait t is therefore tested as (P >> (2 - t)) & 1. The pattern number on the next line is
      // a different coding, a 1-based index into pattern_inv with 0 for no trait.
      const std::int32_t P = (t1 ? 2 : 0) + (t2 ? 1 : 0);
      const std::int32_t pattern = t1 && t2 ? 1 : t1 ? 2 : t2 ? 3 : 0;
      r.ints = {o.herd, o.animal, P, pattern, ++n};
      r.reals = {o.y1, o.y2};
      // Only traits that are present get design entries. For animal 3 the animal equation is 4 + 2
      // * 2 + 1 = 9 for Y1 and 10 for Y2.
      if (t1) r.design = {{o.herd, 1, 1.0}, {4 + 2 * (o.animal - 1) + 1, 1, 1.0}};
      if (t2) {
        r.design.push_back({2 + o.herd, 2, 1.0});
        r.design.push_back({4 + 2 * (o.animal - 1) + 2, 2, 1.0});
      }
      r.rinv = pattern > 0 ? pattern_inv[pattern - 1] : Array2<double>(2, 2, 0.0);
      recs.push_back(r);
    }
    sys.add_records(recs, 1);
    // Nonzero elements of the inverse relationship matrix, each pair listed once in either order.
    // Animal 3 with two known parents adds 2 to its own diagonal, -1 to each parent and 0.5 among
    // the parents; animal 4 with one known parent adds 4/3, -2/3 and 1/3. Animal 1 thus sums to 1
    // + 0.5 + 1/3. No parent is inbred, so these plain factors hold.
    struct A {
      int i, j;
      double v;
    } ainv[] = {{1, 1, 1.0 + 0.5 + 1.0 / 3},
                {2, 2, 1.5},
                {1, 2, 0.5},
                {3, 3, 2.5},
                {3, 1, -1.0},
                {3, 2, -1.0},
                {4, 4, 4.0 / 3 + 0.5},
                {4, 1, -2.0 / 3},
                {5, 5, 2.0},
                {5, 3, -1.0},
                {5, 4, -1.0},
                {3, 4, 0.5}};
    const Array2<double> gi = inverse2(G(1, 1), G(2, 1), G(2, 2));
    for (const A& a : ainv)
      for (int s = 1; s <= 2; ++s)
        for (int t = 1; t <= 2; ++t) {
          const int r = 4 + 2 * (a.i - 1) + s, c = 4 + 2 * (a.j - 1) + t;
          // For a diagonal block (s, t) = (2, 1) is the mirror of (1, 2) and would count the
          // covariance twice. Off the diagonal all four trait pairs are distinct elements and are
          // added.
          if (a.i == a.j && c < r) continue;  // a diagonal block once, both triangles
          sys.add(r, c, a.v * gi(s, t));
        }
    sys.solve();
    set_solution(sys);
    // The huge filler makes any read above the diagonal ruin the results visibly, so the tests
    // also prove that only the stored triangle is used.
    stored_inverse.assign(kNeq, kNeq, 1.0e300);
    for (int i = 1; i <= kNeq; ++i)
      for (int j = 1; j <= i; ++j) stored_inverse(i, j) = sys.Cinv(i, j);

    // The order matters: the levels of trait 1, the levels of trait 2, then the animals in
    // ascending code. The animals' recoded numbers are deliberately out of step with that order,
    // so confusing position with recoded number shows up.
    std::vector<std::vector<std::int32_t>> ct = {
        post_test::level_record(1, 4, 1), post_test::level_record(2, 3, 2),
        post_test::level_record(1, 3, 1), post_test::level_record(2, 4, 2)};
    for (int i = 0; i < 5; ++i) ct.push_back(post_test::id_record(codes[i], 1, recoded[i]));
    write_code_table(ct);
    write_records(recs);
    allocate_buffers();
  }

  // Fitted value of trait t of a record (all entries / fixed part only).
  double fitted(const Record& r, int t, bool fixed_only) const {
    // The equation limit 4 in the filter equals NFIXEQ; a higher equation number is an animal
    // effect. A missing trait has no entries and gives 0.
    double v = 0;
    for (const Entry& e : r.design)
      if (e.trait == t && (!fixed_only || e.eq <= 4)) v += sys.sol(e.eq) * e.z;
    return v;
  }
  // Leverage of trait t: z' Cinv z over the record's entries of that trait, times the trait's
  // diagonal residual weight. Covariances between traits do not enter, and a missing trait gives
  // 0.
  double hat(const Record& r, int t) const {
    double v = 0;
    for (const Entry& a : r.design)
      for (const Entry& b : r.design)
        if (a.trait == t && b.trait == t) v += a.z * b.z * sys.Cinv(a.eq, b.eq);
    return v * r.rinv(t, t);
  }
};

TEST_F(AnimalModel, SolutionsWithPredictionErrorVarianceBlocks) {
  DenseInverse inv(stored_inverse, DenseInverse::Triangle::lower);
  testing::internal::CaptureStdout();
  PostContext cx = context(&inv);
  // Starts at -1 so that the check for 0 fails unless the call sets it.
  std::int32_t status = -1;
  Solpevwrite(cx, status);
  // Unit 6 is flushed before the capture ends, so that buffered listing lines are part of the
  // text.
  zav::fio::flush(6);
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  const auto lines = post_test::file_lines(dir, "SOL_PEV1");
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const std::vector<double> v = post_test::numbers_of(lines[i]);
    ASSERT_EQ(v.size(), 6u) << lines[i];
    // Output follows the code table, solutions follow the recoded number: code 5001 is animal 2,
    // so e0 = 6 and its solutions are equations 7 and 8.
    const int e0 = 4 + 2 * (recoded[i] - 1);
    EXPECT_EQ(v[0], codes[i]);
    const double want[] = {sys.sol(e0 + 1), sys.sol(e0 + 2), sys.Cinv(e0 + 1, e0 + 1),
                           sys.Cinv(e0 + 2, e0 + 1), sys.Cinv(e0 + 2, e0 + 2)};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(v[k + 1], want[k], 1e-15 * (1 + std::fabs(want[k])));
  }
  EXPECT_NE(
      text.find(" Solutions and there estimation co-variances for random factor            1\n"
                " have been stored in file SOL_PEV1\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("   1     Integer*4  Class_code in input data\n"
                      "   2-  3 Real*8     Vector of solutions\n"
                      "   4-  6 Real*8     Estimation cv-matrix (Half stored column wise)\n"),
            std::string::npos)
      << text;
}

TEST_F(AnimalModel, SolutionFileOfAnIdentityEffect) {
  open_solution_file();
  std::int32_t status = -1;
  const std::string text = solwrite(4, status);
  const auto lines = post_test::file_lines(dir, "SOL");
  // One leading line, four herd solutions, and two components for each of five animals; lines[1]
  // is therefore equation 1 and lines[5] the first animal line.
  ASSERT_EQ(lines.size(), 1u + 4u + 10u);
  // The fixed effect of trait 2, then animal 5001 (recoded 2) components 1 and 2.
  EXPECT_EQ(lines[3].substr(0, 47), "2  2  0   1           1           3           1");
  // The last three numbers repeat the animal's code-table entry, id_record(5001, 1, 2), just as
  // the herd line above repeats level_record(1, 3, 1).
  EXPECT_EQ(lines[5].substr(0, 47), "4  1  1   1        5001           1           2");
  EXPECT_EQ(lines[6].substr(0, 47), "4  2  2   1        5001           1           2");
  EXPECT_NEAR(std::stod(post_test::field(lines[6], 48, 67)), sys.sol(8), 1e-5);
  EXPECT_NE(
      text.find(" First 250 Animal equations for Random Factor   1 (variance structure: A(x)G0)"),
      std::string::npos);
  EXPECT_NE(text.find("           5001      1   2      TRAIT2          8"), std::string::npos)
      << text;
}

// The binary RESIDUAL file: records with their length markers.
std::vector<std::vector<char>> unformatted_records(const std::vector<char>& bytes) {
  std::vector<std::vector<char>> out;
  std::size_t p = 0;
  // Each record is a 4-byte length, the payload and the same length again, so a step is 8 bytes
  // more than the payload: 84 for a payload of 76.
  while (p + 8 <= bytes.size()) {
    std::int32_t len;
    std::memcpy(&len, bytes.data() + p, 4);
    out.emplace_back(bytes.begin() + static_cast<long>(p + 4),
                     bytes.begin() + static_cast<long>(p + 4 + static_cast<std::size_t>(len)));
    std::int32_t tail;
    std::memcpy(&tail, bytes.data() + p + 4 + static_cast<std::size_t>(len), 4);
    EXPECT_EQ(tail, len);
    p += 8 + static_cast<std::size_t>(len);
  }
  // The last record must end exactly at the end of the file, which rules out trailing bytes.
  EXPECT_EQ(p, bytes.size());
  return out;
}

TEST_F(AnimalModel, ResidualsInTextAndBinaryForm) {
  DenseInverse inv(stored_inverse, DenseInverse::Triangle::lower);
  // Expected values per written record: number, y, yhat, e, h, corrected.
  std::vector<std::vector<double>> want;
  for (const Record& r : recs) {
    // The record without any trait is not written, leaving six of the seven.
    if (r.ints[2] == 0) continue;
    std::vector<double> w = {static_cast<double>(r.ints[4])};
    for (int t = 1; t <= 2; ++t) w.push_back(r.reals[t - 1]);
    const auto present = [&](int t) { return (r.ints[2] >> (2 - t)) & 1; };
    // For a missing trait the prediction and the residual carry the missing code itself, while the
    // hat value and the corrected observation are 0.
    for (int t = 1; t <= 2; ++t) w.push_back(present(t) ? fitted(r, t, false) : r.reals[t - 1]);
    for (int t = 1; t <= 2; ++t)
      w.push_back(present(t) ? r.reals[t - 1] - fitted(r, t, false) : r.reals[t - 1]);
    for (int t = 1; t <= 2; ++t) w.push_back(hat(r, t));
    // Only the herd part is subtracted, so the corrected value still contains the animal effect
    // and the residual.
    for (int t = 1; t <= 2; ++t)
      w.push_back(present(t) ? r.reals[t - 1] - fitted(r, t, true) : 0.0);
    want.push_back(w);
  }
  ASSERT_EQ(want.size(), 6u);

  for (const std::int32_t format : {1, 2}) {
    post.RES_FORMAT = format;
    testing::internal::CaptureStdout();
    PostContext cx = context(&inv);
    std::int32_t status = -1;
    ZAV_RESIDUAL(cx, 1, status);
    EXPECT_EQ(status, 0);
    ZAV_RESIDUAL(cx, 2, status);
    zav::fio::flush(6);
    const std::string text = testing::internal::GetCapturedStdout();
    std::vector<std::vector<double>> got;
    if (format == 1) {
      for (const std::string& l : post_test::file_lines(dir, "RESIDUAL"))
        got.push_back(post_test::numbers_of(l));
      EXPECT_NE(text.find(" File format: ASCII"), std::string::npos);
    } else {
      for (const auto& rec : unformatted_records(post_test::read_bytes(dir / "RESIDUAL"))) {
        // Record number, two 4-byte observations and eight 8-byte reals: 4 + 8 + 64 = 76 bytes.
        // The reals start at offset 12, hence the copies by memcpy instead of a cast pointer.
        ASSERT_EQ(rec.size(), 4u + 2 * 4u + 8 * 8u);
        std::vector<double> v;
        std::int32_t n;
        std::memcpy(&n, rec.data(), 4);
        v.push_back(n);
        for (int t = 0; t < 2; ++t) {
          float y;
          std::memcpy(&y, rec.data() + 4 + 4 * t, 4);
          v.push_back(y);
        }
        for (int k = 0; k < 8; ++k) {
          double d;
          std::memcpy(&d, rec.data() + 12 + 8 * k, 8);
          v.push_back(d);
        }
        got.push_back(v);
      }
      EXPECT_NE(text.find(" File format: BIANRY (unformatted)"), std::string::npos);
    }
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i].size(), 11u);
      for (std::size_t k = 0; k < 11; ++k)
        EXPECT_NEAR(got[i][k], want[i][k], 1e-12 * (1 + std::fabs(want[i][k])))
            << "record " << i << " value " << k;
    }
    // Degrees of freedom: the two herd levels of each trait.
    EXPECT_EQ(store.fixe_df(1), 2);
    EXPECT_EQ(store.fixe_df(2), 2);
    // Plain sum of squared residuals of Y1, not weighted by R, over the five records that have Y1.
    double dev1 = 0;
    for (const Record& r : recs)
      if ((r.ints[2] >> 1) & 1) dev1 += std::pow(r.reals[0] - fitted(r, 1, false), 2);
    const std::size_t at = text.find("           Y1      ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::vector<double> row = post_test::numbers_of(text.substr(at + 20, 60));
    ASSERT_EQ(row.size(), 3u);
    EXPECT_NEAR(row[0], dev1, 1e-9 * dev1);
    EXPECT_EQ(row[1], 2);
    EXPECT_NE(text.find("Partiel (per trait)"), std::string::npos);
    EXPECT_NE(
        text.find(
            "   2-  3 Real*4     Observation for trait 1 -  2\n"
            "   4-  5 Real*8     Predicted values for trait 1 -  2\n"
            "   6-  7 Real*8     Residuals for trait 1 -  2\n"
            "   8-  9 Real*8     Diagonal elements of the \"hat matrix\"\n"
            "  10- 11 Real*8     Observed value corrected for fixed effects for trait 1 -  2\n"),
        std::string::npos)
        << text;
  }
}

TEST_F(AnimalModel, TraitDeviationsOfBothTraits) {
  post.td = post.ptd = true;
  post.td_effect = 1;
  // Parent pairs of animals 1 to 5 in recoded numbers, 0 for unknown: (0,0), (0,0), (1,2), (1,0),
  // (3,4).
  const std::vector<std::int32_t> ped = {0, 0, 0, 0, 1, 2, 1, 0, 3, 4};
  std::vector<char> bytes;
  for (std::int32_t v : ped) post_test::put(bytes, v);
  post_test::write_bytes(dir / "PEDFILE1", bytes);
  TdPtd td;
  std::int32_t status = -1;
  trait_deviations(td, status);

  // Independent sums: deviations, counts and weight matrices per animal.
  struct Sums {
    int n[3] = {0, 0, 0};
    double d[3] = {0, 0, 0};
    Array2<double> W{2, 2, 0.0};
  } s[6];
  for (const Record& r : recs) {
    const int P = r.ints[2], a = r.ints[1];
    if (P == 0) continue;
    for (int t = 1; t <= 2; ++t) {
      if (!((P >> (2 - t)) & 1)) continue;
      s[a].n[t] += 1;
      s[a].d[t] += r.reals[t - 1] - fitted(r, t, false);
    }
    // Z counts the animal entries of each trait present.
    const double z[3] = {0, static_cast<double>((P >> 1) & 1), static_cast<double>(P & 1)};
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) s[a].W(i, j) += z[i] * r.rinv(i, j) * z[j];
  }
  const auto sol_of = [&](int a, int t) { return sys.sol(4 + 2 * (a - 1) + t); };
  double TD[6][3] = {};
  for (int a = 1; a <= 5; ++a)
    for (int t = 1; t <= 2; ++t) {
      // A trait deviation is the mean residual plus the animal's own solution; without records it
      // stays 0. Animal 3, for example, has one Y1 and two Y2 records, so the divisors differ by
      // trait.
      if (s[a].n[t] > 0) TD[a][t] = s[a].d[t] / s[a].n[t] + sol_of(a, t);
      EXPECT_EQ(td.SUBJ(a).N_TD(t), s[a].n[t]);
      EXPECT_NEAR(td.SUBJ(a).TD(t), TD[a][t], 1e-12) << a << " " << t;
    }
  // PTD of animal 3: its one progeny 5 (mate 4): W5^-1 W5 d = d.
  for (int t = 1; t <= 2; ++t) EXPECT_NEAR(td.SUBJ(3).PTD(t), 2 * TD[5][t] - sol_of(4, t), 1e-12);
  // PTD of animal 1: progeny 3 (mate 2, f 1) and 4 (mate unknown, f 2/3).
  const double f4 = static_cast<double>(2.0f / 3.0f);
  Array2<double> Wsum(2, 2, 0.0);
  double sum[3] = {0, 0, 0};
  for (const auto& [p, mate, f] : {std::tuple{3, 2, 1.0}, std::tuple{4, 0, f4}}) {
    double d[3];
    // A progeny contributes twice its deviation less the mate's solution; an unknown mate
    // subtracts nothing.
    for (int t = 1; t <= 2; ++t) d[t] = 2 * TD[p][t] - (mate > 0 ? sol_of(mate, t) : 0.0);
    for (int i = 1; i <= 2; ++i) {
      for (int j = 1; j <= 2; ++j) {
        sum[i] += f * s[p].W(i, j) * d[j];
        Wsum(i, j) += f * s[p].W(i, j);
      }
    }
  }
  // The progeny deviation solves Wsum * x = sum, a matrix-weighted mean, so with a residual
  // covariance each trait also draws on the other.
  const Array2<double> wi = inverse2(Wsum(1, 1), Wsum(2, 1), Wsum(2, 2));
  for (int t = 1; t <= 2; ++t) {
    // Counts progeny, not records: animals 3 and 4 together have three records in each trait, yet
    // the count is 2.
    EXPECT_EQ(td.SUBJ(1).N_PTD(t), 2);
    EXPECT_NEAR(td.SUBJ(1).PTD(t), wi(t, 1) * sum[1] + wi(t, 2) * sum[2], 1e-10);
  }
  // One line per animal and trait with own or progeny records: animal 5
  // (code 5004) has records in both traits, animal 2 (code 5001) progeny only.
  const auto lines = post_test::file_lines(dir, "TD_PTD");
  // All five animals qualify, two lines each: 3, 4 and 5 through their own records, 1 and 2
  // through progeny. The first line is code 5001 with an own count of 0.
  EXPECT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0].substr(0, 25), "         5001    1      0");
}

}  // namespace

namespace {

// An absorbed-QTL effect (factor 2) on the animals: option 5 appends its
// records, from the QTL vectors, after those already in the file.
TEST_F(AnimalModel, QtlRecordsAreAppended) {
  tab.NRANDOM = 2;
  tab.NBEGRA.assign(2, 4);
  tab.NRALEV.assign(2, 5);
  // Room for two random factors and the residual. The second record is blanked before it becomes
  // the QTL effect, and the residual is then set again for the larger model.
  RMAT.resize(3);
  RMAT(2) = zav::modelinfo::RmatRecord{};
  set_random(RMAT(2), "ABS_QTL", 2, {{1, 2, 1}, {2, 2, 2}});
  RMAT(2).ass_rf = 1;
  set_residual(R, pattern_inv);
  open_solution_file();
  testing::internal::CaptureStdout();
  PostContext cx = context();
  std::int32_t status = -1;
  // Option 4 must come first: it writes the 15 lines that the option 5 calls append to.
  SOLWRITE(cx, 4, status, store.sol, store.PEV, 0);
  Array1<double> qtl(10, 0.0), previous(10, 0.0);
  // Each value reveals its index, and the sign tells the two vectors apart. Animal 2, trait 2 is
  // element 2 * (2 - 1) + 2 = 4, hence 0.4 and -0.4 below.
  for (int i = 1; i <= 10; ++i) qtl(i) = 0.1 * i, previous(i) = -0.1 * i;
  // Two identical calls show that the second adds another ten lines instead of overwriting the
  // first ten.
  for (int call = 0; call < 2; ++call) {
    SOLWRITE(cx, 5, status, qtl, previous, 2);
    EXPECT_EQ(status, 0);
  }
  zav::fio::flush(6);
  // Unit 8 is closed before SOL is read back, so that its buffered lines are in the file.
  zav::fio::close(8);
  const std::string text = testing::internal::GetCapturedStdout();
  const auto lines = post_test::file_lines(dir, "SOL");
  ASSERT_EQ(lines.size(), 15u + 10u + 10u);
  EXPECT_EQ(lines[15].substr(0, 47), "4  1  1   2        5001           1           2");
  EXPECT_EQ(lines[16].substr(0, 47), "4  2  2   2        5001           1           2");
  EXPECT_NEAR(std::stod(post_test::field(lines[16], 48, 67)), 0.4, 1e-6);
  EXPECT_NEAR(std::stod(post_test::field(lines[16], 68, 87)), -0.4, 1e-6);
  EXPECT_EQ(lines[25], lines[15]);
  EXPECT_NE(
      text.find(" First 250 QTL equations for Random Factor   2 (variance structure: IBD(X)G0)\n"
                "  Associated - Random Factor   1\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(post_test::count_of(text, "QTL equations"), 2);
}

}  // namespace
