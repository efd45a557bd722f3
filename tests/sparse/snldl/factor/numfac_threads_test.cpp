// The numeric factorisation on several threads against the same on one, on
// a factor whose elimination tree has many independent subtrees: single
// columns in small trees, supernodes of 16 columns whose updates go
// through dense blocks, and a dense root that every block updates, so that
// most supernodes are updated by many others from several threads' subtrees.
// Every value, flag, rank, negative-pivot record and failure must be the
// same bit for bit.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <memory>
#include <random>

#include "sparse/snldl/factor/numfac_kernel.h"
#include "tests/sparse/snldl/duverer_fixture.h"
#include "tests/sparse/snldl/kernel_fixture.h"

namespace zav::snldl::test {
namespace {

constexpr int kTail = 40;  // the dense root (as the fixed effects of an MME)
constexpr int kTree = 14, kClique = 16;
constexpr int kBlock = kTree + 2 * kClique;

// Couplings of every pair of the equations from `root` on (a dense root),
// then each diagonal above the sum of its row's couplings.
void dense_root_and_dominant_diagonal(zav::test::Dense& m, int root, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = m.n;
  for (int i = root; i < n; ++i)
    for (int j = root; j < i; ++j) m.set_sym(i, j, u(gen));
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = 0; j < n; ++j)
      if (j != i) s += std::fabs(m(i, j));
    m(i, i) = s + 0.5;
  }
}

// Blocks of kBlock equations before the root: a random tree of single
// columns, then two cliques A and B, A coupled to all of B; the tree's
// columns couple to later tree columns or to A's first, and to some of the
// root's equations that A couples to, B to those and a few more. `negative`
// (0-based equations) get a negative diagonal.
zav::test::Dense forest(int blocks, unsigned seed, const std::vector<int>& negative = {}) {
  const int n = blocks * kBlock + kTail, root = blocks * kBlock;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> tail_pick(0, kTail - 1);
  zav::test::Dense m(n);
  for (int bl = 0; bl < blocks; ++bl) {
    const int b0 = bl * kBlock, a0 = b0 + kTree, c0 = a0 + kClique;
    std::vector<int> tail_a, tail_b;
    for (int k = 0; k < 25; ++k) tail_a.push_back(root + tail_pick(gen));
    tail_b = tail_a;
    for (int k = 0; k < 6; ++k) tail_b.push_back(root + tail_pick(gen));
    for (int i = b0; i < a0; ++i) {
      std::uniform_int_distribution<int> up(i + 1, a0);
      m.set_sym(up(gen), i, u(gen));
      if (i % 3 == 0) m.set_sym(tail_a[static_cast<std::size_t>(i % 25)], i, u(gen));
    }
    for (int i = a0; i < c0 + kClique; ++i) {
      for (int j = a0; j < i; ++j) m.set_sym(i, j, u(gen));
      for (int t : i < c0 ? tail_a : tail_b) m.set_sym(t, i, u(gen));
    }
  }
  dense_root_and_dominant_diagonal(m, root, gen);
  for (int i : negative) m(i, i) = -m(i, i);
  return m;
}

// Supernodes whose children are factorised in different rounds: in each of
// `blocks` blocks before a dense root of kWideRoot equations, X has the
// children C1a and C1b (single columns, each over ten cliques, too much
// work together for one thread's share at first, then taken with X in a
// later round) and, numbered after each of them, the short chains C2a and
// C2b (taken in the first round). All four update X's rows, in the order
// C2b, C1b, C2a, C1a.
constexpr int kWideRoot = 80, kCliques = 10, kWidth = 12, kShort = 2, kTails = 6;

zav::test::Dense rounds(int blocks, unsigned seed) {
  const int per = 2 * (kCliques * kWidth + 1 + kShort) + 1;
  const int n = blocks * per + kWideRoot, root = blocks * per;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> tail_pick(root, n - 1);
  zav::test::Dense m(n);
  for (int bl = 0; bl < blocks; ++bl) {
    const int x = (bl + 1) * per - 1;
    int at = bl * per;
    std::vector<int> tails;
    for (int t = 0; t < kTails; ++t) tails.push_back(tail_pick(gen));
    for (int half = 0; half < 2; ++half) {
      const int c1 = at + kCliques * kWidth;
      for (int c = 0; c < kCliques; ++c, at += kWidth)
        for (int i = at; i < at + kWidth; ++i) {
          for (int j = at; j < i; ++j) m.set_sym(i, j, u(gen));
          m.set_sym(c1, i, u(gen));
          for (int t : tails) m.set_sym(t, i, u(gen));
        }
      m.set_sym(x, c1, u(gen));
      at = c1 + 1;
      for (int k = 0; k < kShort; ++k, ++at) m.set_sym(k + 1 < kShort ? at + 1 : x, at, u(gen));
      for (int t : tails) m.set_sym(t, at - 1, u(gen));
    }
    m.set_sym(tail_pick(gen), x, u(gen));
  }
  dense_root_and_dominant_diagonal(m, root, gen);
  return m;
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The first place (0-based) where the factors differ in their bits, or -1.
std::int64_t first_difference(const Layout& a, const Layout& b, std::int64_t count) {
  for (std::int64_t k = 0; k < count; ++k)
    if (!same_bits(a.lnz.data()[k], b.lnz.data()[k])) return k;
  return -1;
}

// The factorisation of m on a copy of the layout `base` (made for m).
struct Factor {
  Layout lay;
  KernelResult res;
};

Factor factor_on(const Layout& base, const zav::test::Dense& m, bool kachman, bool ldl, int threads,
                 const std::vector<double>& scale = {}) {
  Factor out{base, {}};
  const zav::test::CsrUpper csr = zav::test::to_csr_upper(m);
  FactorRef f = out.lay.ref();
  EXPECT_EQ(snldl_load_matrix(f, csr.ia, csr.ja, csr.a, out.lay.iperm), 0);
  KernelOptions opt = kernel_options(kachman, ldl, kDefaultRelPivot, scale, 4, out.lay.maxcol);
  opt.threads = threads;
  out.res = snldl_numfac_kernel(f, opt, snldl_work_size(f).work);
  return out;
}

struct Variant {
  bool kachman, ldl;
};

TEST(NumfacThreads, FactorIsTheOneOfOneThread) {
  // Negative pivots in single columns of several blocks and in cliques.
  const std::vector<int> negative = {2 * kBlock + 5, 5 * kBlock + kTree + 3, 9 * kBlock + 1,
                                     17 * kBlock + 8, 21 * kBlock + kTree + kClique + 2};
  const zav::test::Dense m = forest(24, 31, negative);
  const std::unique_ptr<Layout> base = make_layout(m, 8);
  std::vector<double> scale(static_cast<std::size_t>(m.n) + 1);
  for (int i = 1; i <= m.n; ++i) scale[i] = 0.5 + (i % 7) * 0.25;
  for (Variant v : {Variant{true, true}, Variant{true, false}, Variant{false, true}}) {
    const Factor one = factor_on(*base, m, v.kachman, v.ldl, 1, scale);
    EXPECT_FALSE(one.res.threaded);
    if (!v.kachman) {
      // The plain variant fails; below, on the matrix without the
      // negative diagonals.
      EXPECT_NE(one.res.status, 0);
      continue;
    }
    ASSERT_EQ(one.res.status, 0);
    EXPECT_EQ(one.res.rank, m.n - static_cast<int>(negative.size()));
    EXPECT_EQ(one.res.negative.first, negative.front() + 1);
    for (int t : {2, 3, 4}) {
      const Factor many = factor_on(*base, m, v.kachman, v.ldl, t, scale);
      SCOPED_TRACE(testing::Message() << "ldl " << v.ldl << ", threads " << t);
      EXPECT_TRUE(many.res.threaded);
      EXPECT_EQ(many.res.status, 0);
      EXPECT_EQ(many.res.rank, one.res.rank);
      EXPECT_EQ(many.res.negative.count, one.res.negative.count);
      EXPECT_EQ(many.res.negative.first, one.res.negative.first);
      for (int j = 1; j <= m.n; ++j) EXPECT_EQ(many.lay.eqflag(j), one.lay.eqflag(j)) << j;
      EXPECT_EQ(first_difference(one.lay, many.lay, one.lay.lnz.size()), -1);
    }
  }
  const zav::test::Dense pd = forest(24, 31);
  for (bool ldl : {true, false}) {
    const Factor one = factor_on(*base, pd, false, ldl, 1);
    const Factor many = factor_on(*base, pd, false, ldl, 4);
    ASSERT_EQ(one.res.status, 0);
    EXPECT_EQ(many.res.status, 0);
    EXPECT_TRUE(many.res.threaded);
    EXPECT_EQ(first_difference(one.lay, many.lay, one.lay.lnz.size()), -1) << ldl;
  }
}

TEST(NumfacThreads, UpdatesFromSeveralRoundsComeInTheOrderOfOnePass) {
  const zav::test::Dense m = rounds(6, 3);
  const std::unique_ptr<Layout> base = make_layout(m, 8);
  const Factor one = factor_on(*base, m, true, true, 1);
  for (int t : {3, 4}) {
    const Factor many = factor_on(*base, m, true, true, t);
    EXPECT_TRUE(many.res.threaded);
    EXPECT_EQ(first_difference(one.lay, many.lay, one.lay.lnz.size()), -1) << t;
  }
}

TEST(NumfacThreads, PlainFailureOnThreadsLeavesThePartialFactorOfOneThread) {
  // Not positive definite at the fourth column of a clique of block 3 and
  // at single columns of later blocks, or only at the later ones: on
  // threads, teams fail in any order; the numeric phase then factorises
  // again on one thread, so that the failure leaves the factor of one pass
  // (the supernodes before the first failing one factorised, the others as
  // loaded).
  const std::vector<std::vector<int>> cases = {
      {3 * kBlock + kTree + 3, 11 * kBlock + 2, 19 * kBlock + 4},
      {19 * kBlock + 4, 11 * kBlock + 2},
  };
  const int before = omp_get_max_threads();
  for (const std::vector<int>& negative : cases) {
    SCOPED_TRACE(negative.front());
    const zav::test::Dense m = forest(24, 5, negative);
    const auto factor_on = [&](int threads) {
      omp_set_num_threads(threads);
      auto run = std::make_unique<DuvererRun>(m, 8, 4);
      run->set(15, 0);  // the plain factorisation, no pivot rule
      EXPECT_EQ(run->run(task::kNumfac), st::kNumericTrouble);
      omp_set_num_threads(before);
      return run;
    };
    const std::unique_ptr<DuvererRun> one = factor_on(1);
    for (int t : {2, 4}) {
      const std::unique_ptr<DuvererRun> many = factor_on(t);
      ASSERT_EQ(many->s.lnz.size(), one->s.lnz.size());
      std::int64_t differ = 0;
      for (std::int64_t k = 1; k <= one->s.lnz.size(); ++k)
        if (!same_bits(one->s.lnz(k), many->s.lnz(k))) ++differ;
      EXPECT_EQ(differ, 0) << t << " threads";
      EXPECT_EQ(many->s.phase(), kSymbolic);
    }
  }
}

}  // namespace
}  // namespace zav::snldl::test
