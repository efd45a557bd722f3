// Roots of the supernodal tree narrower than the panel size are stored in
// one panel of their own width, so that a factor of many small roots (the
// unrelated families of a pedigree without records) takes memory in
// proportion to their columns. A factor laid out as earlier builds saved it
// (every root in panels of the full panel size) is read back through the
// state file and gives the same factor, solutions, log-determinant, rank
// and inverse, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "sparse/snldl/symbolic/snldl_symbolic.h"
#include "test_util.h"
#include "tests/sparse/snldl/duverer_fixture.h"
#include "tests/sparse/snldl/kernel_fixture.h"

namespace zav::snldl::test {
namespace {

// A connected block of `main` equations followed by one dense family block
// per width (each a root of its own); with `dependent` the second equation
// of the first family repeats its first.
zav::test::Dense families(int main, const std::vector<int>& widths, bool dependent) {
  int n = main;
  for (int w : widths) n += w;
  zav::test::Dense m(n);
  const zav::test::Dense core = mme_like(main, 7, 0.3, 3);
  for (int i = 0; i < main; ++i)
    for (int j = 0; j < main; ++j) m(i, j) = core(i, j);
  int at = main;
  for (std::size_t k = 0; k < widths.size(); ++k) {
    const int w = widths[k];
    const zav::test::Dense blk = mme_like(w, 100 + static_cast<unsigned>(k), 1.0);
    for (int i = 0; i < w; ++i)
      for (int j = 0; j < w; ++j) m(at + i, at + j) = blk(i, j);
    if (dependent && k == 0)
      for (int j = 0; j < w; ++j) m.set_sym(at + 1, at + j, j == 1 ? m(at, at) : m(at, at + j));
    at += w;
  }
  return m;
}

// Entries of a root of c columns in panels of min(t, c).
std::int64_t root_entries(std::int64_t c, std::int64_t t) {
  const std::int64_t w = std::min(c, t), h = (c + w - 1) / w;
  return w * w * h * (h + 1) / 2;
}

// The factor of the package state moved into the earlier layout: every
// root narrower than t in one full t x t panel.
void to_full_panels(PackageState& s) {
  const std::int32_t t = s.ipar(ip::kPanelSize), nsuper = s.ipar(ip::kNsuper);
  Array1<std::int32_t> xlnz(nsuper + 1);
  std::vector<double> lnz;
  xlnz(1) = 1;
  for (std::int32_t k = 1; k <= nsuper; ++k) {
    const std::int64_t c = s.xsuper(k + 1) - s.xsuper(k), b = s.xlindx(k + 1) - s.xlindx(k);
    const double* v = &s.lnz(s.xlnz(k));
    if (b == 0 && c >= 2 && c < t) {
      std::vector<double> panel(static_cast<std::size_t>(t) * t, 0.0);
      for (std::int64_t j = 0; j < c; ++j)
        for (std::int64_t i = 0; i < c; ++i) panel[i + j * t] = v[i + j * c];
      lnz.insert(lnz.end(), panel.begin(), panel.end());
    } else {
      lnz.insert(lnz.end(), v, v + (s.xlnz(k + 1) - s.xlnz(k)));
    }
    xlnz(k + 1) = static_cast<std::int32_t>(lnz.size()) + 1;
  }
  s.xlnz = xlnz;
  s.lnz.assign(static_cast<std::int64_t>(lnz.size()));
  std::copy(lnz.begin(), lnz.end(), s.lnz.begin());
  s.ipar(ip::kLnzLength) = static_cast<std::int32_t>(lnz.size());
}

// Every element of the lower triangle of the factor, by (row, column).
std::vector<double> factor_elements(const PackageState& s) {
  std::vector<double> out;
  const std::int32_t n = s.ipar(ip::kN);
  std::int64_t pos = 0;
  for (std::int32_t j = 1; j <= n; ++j)
    for (std::int32_t i = j; i <= n; ++i) out.push_back(snldl_factor_get(s, i, j, pos));
  return out;
}

TEST(NarrowRoots, TakeTheirOwnWidthAndGiveTheFullPanelFactorBitForBit) {
  struct Case {
    std::int32_t t, block;
    std::vector<int> widths;
    bool dependent;
    std::int32_t kachman = 1;  // 0: the plain Cholesky of the blocks
  } cases[] = {
      {256, 256, {3, 3, 2, 3, 5, 3, 2, 3}, false},  // unrelated trios and pairs
      {256, 2, {3, 2, 4}, true},                    // a dependent equation in a family
      {4, 2, {2, 3, 4, 5, 9, 3}, false},            // roots narrower, as wide, wider than t
      {4, 4, {3, 7, 2}, true},
      {256, 256, {3, 2, 5}, false, 0},
      {4, 2, {3, 4, 6}, false, 0},
  };
  zav_test::ScratchDir dir;
  const zav_test::WorkingDir cwd(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "t = " << c.t << ", widths " << c.widths.size() << ", rule " << c.kachman);
    // A run of the case's matrix and settings.
    auto setup = [&](const zav::test::Dense& a) {
      auto r = std::make_unique<DuvererRun>(a, c.t, c.block);
      r->set(ip::kKachman, c.kachman);
      return r;
    };
    const zav::test::Dense m = families(20, c.widths, c.dependent);
    const auto compact_run = setup(m);
    DuvererRun& compact = *compact_run;
    ASSERT_EQ(compact.s.ipar(ip::kKachman), c.kachman);
    ASSERT_EQ(compact.run(task::kNumfac), 0);
    EXPECT_EQ(compact.rank, m.n - (c.dependent ? 1 : 0));

    // The roots of the families take their own entries; the connected
    // block takes what it takes alone.
    const auto core_run = setup(families(20, {}, false));
    DuvererRun& core = *core_run;
    ASSERT_EQ(core.run(task::kNumfac), 0);
    std::int64_t want = core.s.ipar(ip::kLnzLength);
    for (int w : c.widths) want += root_entries(w, c.t);
    EXPECT_EQ(compact.s.ipar(ip::kLnzLength), want);

    const std::vector<double> b = ramp(m.n);
    const std::vector<double> x = compact.solve(b);
    const double ld = compact.logdet();
    const std::vector<double> l = factor_elements(compact.s);

    // The same factor in the earlier layout, through the state file.
    to_full_panels(compact.s);
    ASSERT_EQ(file_task(compact.s, task::kSaveF, 61), 0);
    const auto full_run = setup(m);
    DuvererRun& full = *full_run;
    ASSERT_EQ(file_task(full.s, task::kLoadF, 61), 0);
    EXPECT_EQ(full.solve(b), x);
    EXPECT_EQ(full.logdet(), ld);
    EXPECT_EQ(factor_elements(full.s), l);
    // Factorised again in that layout.
    ASSERT_EQ(full.run(task::kNumfac), 0);
    EXPECT_EQ(full.rank, compact.rank);
    EXPECT_EQ(factor_elements(full.s), l);
    EXPECT_EQ(full.solve(b), x);
    EXPECT_EQ(full.logdet(), ld);

    // The selected inverse of both layouts, and against a dense inverse.
    const auto again_run = setup(m);
    DuvererRun& again = *again_run;
    ASSERT_EQ(again.run(task::kNumfac), 0);
    const std::vector<double> z = again.inverse();
    EXPECT_EQ(full.inverse(), z);
    if (!c.dependent) {
      const std::vector<double> want_z = dense_inverse_at(m);
      ASSERT_EQ(z.size(), want_z.size());
      for (std::size_t q = 0; q < z.size(); ++q)
        EXPECT_NEAR(z[q], want_z[q], 1e-10 * (1.0 + std::fabs(want_z[q]))) << q;
    }
  }
}

}  // namespace
}  // namespace zav::snldl::test
