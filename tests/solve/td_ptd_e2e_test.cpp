// Trait deviations of a two-trait animal model end to end: ZAV1 then ZAV4
// with $TD_PTD on tests/data/zav4/two_trait, the file TD_PTD compared with
// values formed here from a dense solve of the equations:
//   TD(s, t)  = mean over s's records with trait t of y_t - herd_t (the
//               fitted value without s's own solution, which is added back)
//   W(s)      = sum over s's records of the residual inverse of the
//               record's traits
//   PTD(p)    = (sum f W(s))^-1 sum f W(s) (2 TD(s) - solution of the mate)
//               over the progeny s of p, on the traits with progeny records
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "solve/zav4_reference.h"
#include "test_util.h"

namespace {

using zav::test::Dense;
using zav_test::ScratchDir;

bool programs_built() {
  return zav_test::programs_built({"ZAV1", "ZAV4"});
}

// One data record; present is false for a trait whose value is -999 or below, and such a y is
// never used.
struct Line {
  long animal, herd;
  std::array<double, 2> y;
  std::array<bool, 2> present;
};

// Expected values of one animal and trait, also used for a line parsed from TD_PTD. A mean without
// contributions stays 0 with count 0.
struct Want {
  int n_td = 0, n_ptd = 0;
  double td = 0.0, ptd = 0.0;
};

using Vec2 = std::array<double, 2>;
using Mat2 = std::array<std::array<double, 2>, 2>;

TEST(Zav4TraitDeviations, TwoTraitModelUnderASparseAndADenseMethod) {
  if (!programs_built()) GTEST_SKIP() << "ZAV1 and ZAV4 are not both built";
  const std::filesystem::path from = zav_test::data_file("zav4/two_trait");

  zav::test::ReferenceModel model;
  model.ni = 2;
  model.nr = 2;
  model.traits = {{1, {2}, {}}, {2, {2}, {}}};
  model.random_col = 1;
  model.pedigree = true;
  model.G0 = Dense(2);
  model.G0.set_sym(0, 0, 0.5);
  model.G0.set_sym(1, 0, 0.2);
  model.G0.set_sym(1, 1, 0.8);
  model.R0 = Dense(2);
  model.R0.set_sym(0, 0, 1.5);
  model.R0.set_sym(1, 0, 0.4);
  model.R0.set_sym(1, 1, 2.0);
  const zav::test::ReferenceSolution ref = zav::test::reference_solution(
      model, (from / "data.txt").string(), (from / "ped.txt").string());
  auto herd = [&](int t, long code) {
    return ref.sol[static_cast<std::size_t>(ref.index.at({2, t, 1, code}))];
  };
  auto animal = [&](int t, long id) {
    return ref.sol[static_cast<std::size_t>(ref.index.at({4, t, 1, id}))];
  };

  std::vector<Line> data;
  {
    std::ifstream f(from / "data.txt");
    long a = 0, h = 0;
    float y1 = 0, y2 = 0;
    while (f >> a >> h >> y1 >> y2) data.push_back({a, h, {y1, y2}, {y1 > -999.0f, y2 > -999.0f}});
  }
  const std::vector<zav::test::PedigreeLine> ped =
      zav::test::read_pedigree((from / "ped.txt").string());

  // TD and W per animal.
  std::map<long, Want[2]> want;
  // operator[] creates a zeroed entry, which the += below relies on. w gets one for every animal
  // in the data, and w.count later tests for that.
  std::map<long, Mat2> w;
  std::map<long, Vec2> sum;
  const double det = 1.5 * 2.0 - 0.4 * 0.4;
  // Inverse of R0 for a record with both traits: det is 3.0 - 0.16 = 2.84, giving 0.704 and 0.528
  // on the diagonal and -0.141 beside it.
  const Mat2 both = {{{2.0 / det, -0.4 / det}, {-0.4 / det, 1.5 / det}}};
  for (const Line& l : data) {
    Mat2& m = w[l.animal];
    for (int a = 0; a < 2; ++a) {
      if (!l.present[static_cast<std::size_t>(a)]) continue;
      Want& x = want[l.animal][a];
      ++x.n_td;
      sum[l.animal][static_cast<std::size_t>(a)] +=
          l.y[static_cast<std::size_t>(a)] - herd(a + 1, l.herd);
      // With one trait present only b == a gets through, and the weight is the reciprocal of its
      // own variance, 1 / 1.5 for the first trait. Rows and columns of a missing trait stay 0.
      for (int b = 0; b < 2; ++b) {
        if (!l.present[static_cast<std::size_t>(b)]) continue;
        const bool full = l.present[0] && l.present[1];
        m[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] +=
            full ? both[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]
                 : 1.0 / model.R0(a, a);
      }
    }
  }
  std::map<long, Vec2> td;
  // A trait without records keeps td at 0; that value never counts, because the matching elements
  // of W are 0 as well.
  for (auto& [id, x] : want)
    for (int t = 0; t < 2; ++t)
      if (x[t].n_td > 0) {
        x[t].td = sum[id][static_cast<std::size_t>(t)] / x[t].n_td;
        td[id][static_cast<std::size_t>(t)] = x[t].td;
      }
  // PTD: every progeny of the file has both parents known (f = 1).
  std::map<long, Mat2> wp;
  std::map<long, Vec2> sp;
  for (const auto& p : ped) {
    if (p.sire == 0 || p.dam == 0 || !w.count(p.id)) continue;
    for (const auto& [parent, mate] : {std::pair{p.sire, p.dam}, std::pair{p.dam, p.sire}}) {
      Vec2 d;
      // A progeny's expected value is half the sum of its parents', so twice its deviation less
      // the mate's solution points at this parent: 2 x 1.2 - 0.4 = 2.0.
      for (int t = 0; t < 2; ++t)
        d[static_cast<std::size_t>(t)] =
            2.0 * td[p.id][static_cast<std::size_t>(t)] - animal(t + 1, mate);
      for (int t = 0; t < 2; ++t) {
        // Counts progeny, not records: one with three records of the trait adds 1 here, while its
        // W already carries all three.
        if (want[p.id][t].n_td > 0) ++want[parent][t].n_ptd;
        for (int u = 0; u < 2; ++u) {
          const double wt = w[p.id][static_cast<std::size_t>(t)][static_cast<std::size_t>(u)];
          wp[parent][static_cast<std::size_t>(t)][static_cast<std::size_t>(u)] += wt;
          sp[parent][static_cast<std::size_t>(t)] += wt * d[static_cast<std::size_t>(u)];
        }
      }
    }
  }
  for (auto& [id, m] : wp) {
    Want* x = want[id];
    // If a trait has no progeny records, its row and column of m are 0 and so is the determinant;
    // the other trait is then solved alone by a plain division.
    if (x[0].n_ptd > 0 && x[1].n_ptd > 0) {
      const double dt = m[0][0] * m[1][1] - m[0][1] * m[1][0];
      x[0].ptd = (m[1][1] * sp[id][0] - m[0][1] * sp[id][1]) / dt;
      x[1].ptd = (-m[1][0] * sp[id][0] + m[0][0] * sp[id][1]) / dt;
    } else {
      for (int t = 0; t < 2; ++t)
        if (x[t].n_ptd > 0)
          x[t].ptd = sp[id][static_cast<std::size_t>(t)] /
                     m[static_cast<std::size_t>(t)][static_cast<std::size_t>(t)];
    }
  }

  // The expected values do not depend on the method, so both runs are held to the same ones.
  for (int method : {21, 31}) {
    SCOPED_TRACE(method);
    ScratchDir dir;
    for (const auto& e : std::filesystem::directory_iterator(from))
      std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
    std::string text = dir.read("model.dir");
    const std::string line = "$ANALYSE 11 21 0 0";
    // The directive line must stand in model.dir exactly as spelt, since replace() throws when
    // find() returns npos.
    text.replace(text.find(line), line.size(), "$ANALYSE 11 " + std::to_string(method) + " 0 0");
    dir.write("model.dir", text + "$TD_PTD 1 AM\n");
    const zav_test::RunResult r1 = zav_test::run_program("ZAV1", dir, "model.dir");
    ASSERT_EQ(r1.exit_status, 0) << r1.out;
    const zav_test::RunResult r4 = zav_test::run_program("ZAV4", dir);
    ASSERT_EQ(r4.exit_status, 0) << r4.out;

    std::istringstream in(dir.read("TD_PTD"));
    std::string l;
    int lines = 0;
    // The relative part is just over half a unit in the sixth significant digit of a number
    // starting with 1; the absolute part covers expected zeros, such as a PTD without progeny.
    auto close = [](double printed, double exact) {
      return std::fabs(printed - exact) <= 5.1e-6 * std::fabs(exact) + 1e-9;
    };
    while (std::getline(in, l)) {
      std::istringstream f(l);
      long code = 0;
      int t = 0;
      Want got;
      ASSERT_TRUE(static_cast<bool>(f >> code >> t >> got.n_td >> got.td >> got.n_ptd >> got.ptd))
          << l;
      // Checked before want[code], which would otherwise add an unknown animal, and before t is
      // used as an index.
      ASSERT_TRUE(want.count(code) && t >= 1 && t <= 2) << l;
      const Want& x = want[code][t - 1];
      EXPECT_EQ(got.n_td, x.n_td) << l;
      EXPECT_EQ(got.n_ptd, x.n_ptd) << l;
      EXPECT_TRUE(close(got.td, x.td)) << l << " want TD " << x.td;
      EXPECT_TRUE(close(got.ptd, x.ptd)) << l << " want PTD " << x.ptd;
      ++lines;
    }
    // The loop checks only lines that are there, so the count catches missing ones.
    EXPECT_EQ(lines, 23);  // 12 animals x 2 traits, animal 30 has no record of trait 2
  }
}

}  // namespace
