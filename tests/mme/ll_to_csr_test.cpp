#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "mme/ll_insert.h"
#include "mme/ll_to_csr.h"
#include "mme_test_support.h"

namespace {

using namespace zav::mme;

using Conversion = mme_test::StoreTest;

TEST_F(Conversion, OrderThree) {
  mme_test::make_store(run, s, 3, 10, mb);
  s.list_val(1) = 11;
  s.list_val(2) = 22;
  s.list_val(3) = 33;
  const double a21[] = {21}, a31[] = {31};
  LNK_ADD_BLOCK(s, 1, 0, 1, a21);
  LNK_ADD_BLOCK(s, 2, 0, 1, a31);
  const std::int32_t count = MME_TO_CSR(s);
  EXPECT_EQ(count, 5);
  const std::vector<std::int32_t> ia(s.ifirst.begin(), s.ifirst.end());
  EXPECT_EQ(ia, (std::vector<std::int32_t>{1, 4, 5, 6}));
  const std::vector<std::int32_t> ja(s.ivcol.begin(), s.ivcol.begin() + 5);
  EXPECT_EQ(ja, (std::vector<std::int32_t>{1, 2, 3, 2, 3}));
  const std::vector<double> a(s.zhz.begin(), s.zhz.begin() + 5);
  EXPECT_EQ(a, (std::vector<double>{11, 21, 31, 22, 33}));
  const IajaMatrix m = iaja_of(s);
  EXPECT_EQ(m.nze(), 5);
}

TEST_F(Conversion, EmptySystem) {
  s.ifirst.assign(1, 77);
  std::int32_t count = -1;
  LL_TO_CSR(s.ifirst, s.list_col, s.inext, s.list_val, 0, count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(s.ifirst(1), 1);
}

TEST_F(Conversion, ElementAboveTheDiagonalMovesToItsRow) {
  mme_test::make_store(run, s, 8, 40, mb);
  const double zero[] = {0.0}, v[] = {5.0};
  LNK_ADD_BLOCK(s, 6, 2, 1, v);     // row 7, column 3, below the diagonal
  LNK_ADD_BLOCK(s, 2, 6, 1, zero);  // row 3, column 7: appended after row 3's diagonal
  LNK_ADD_BLOCK(s, 1, 4, 1, zero);  // row 2, column 5
  const std::int32_t nze = s.nze;
  const std::int32_t count = MME_TO_CSR(s);
  EXPECT_EQ(count, nze);
  // Row 3 of the upper triangle: diagonal, then the pair (3,7) twice, side by side.
  const std::int32_t k = s.ifirst(3);
  ASSERT_EQ(s.ifirst(4) - k, 3);
  EXPECT_EQ(s.ivcol(k), 3);
  EXPECT_EQ(s.ivcol(k + 1), 7);
  EXPECT_EQ(s.ivcol(k + 2), 7);
  EXPECT_EQ(s.zhz(k + 1) + s.zhz(k + 2), 5.0);
  EXPECT_EQ(s.ifirst(3) - s.ifirst(2), 2);
  EXPECT_EQ(s.ivcol(s.ifirst(2) + 1), 5);
}

// Random record blocks, relationship rows and single blocks inserted into a
// store that starts far too small, against the same sums formed densely.
TEST_F(Conversion, RandomSystemMatchesDenseAssemblyThroughManyGrowths) {
  const std::int32_t n = 200;
  zav::Array2<double> dense(n, n, 0.0);
  std::mt19937 gen(12345);
  std::uniform_int_distribution<std::int32_t> eq(1, n);
  std::uniform_real_distribution<double> val(-1.0, 1.0);

  for (const std::int32_t capacity : {n, 4 * n * n}) {
    mme_test::make_store(run, s, n, capacity, mb);
    dense.fill(0.0);
    gen.seed(12345);
    std::int32_t growths = 0, last_capacity = s.MAXZHZ;
    for (int rec = 0; rec < 2000; ++rec) {
      const int dim = 1 + rec % 5;
      std::vector<std::int32_t> e(dim);
      for (auto& x : e) x = eq(gen);
      std::sort(e.begin(), e.end());
      std::vector<double> packed;
      for (int i = 0; i < dim; ++i)
        for (int j = 0; j <= i; ++j) {
          const double v = val(gen);
          packed.push_back(v);
          dense(e[i], e[j]) += v;
          if (e[i] != e[j]) dense(e[j], e[i]) += v;
        }
      lnkMatmm(s, e, packed, dim);
      if (s.MAXZHZ != last_capacity) {
        ++growths;
        last_capacity = s.MAXZHZ;
      }
    }
    // Identity-structured blocks and one relationship row per level pair.
    zav::Array2<double> gif(2, 2);
    gif(1, 1) = 1.5, gif(2, 1) = gif(1, 2) = 0.25, gif(2, 2) = 0.75;
    for (std::int32_t l = 1; l <= 10; ++l) {
      const std::int32_t off[] = {2 * (l / 2), 2 * l + 20};
      const double vv[] = {-0.5, 2.0};
      const std::int32_t cnt = l / 2 > 0 ? 2 : 1;
      const std::int32_t* o = cnt == 2 ? off : off + 1;
      const double* w = cnt == 2 ? vv : vv + 1;
      LNK_ADD_GBLOCK(s, gif, cnt, std::span(o, cnt), std::span(w, cnt));
      for (std::int32_t c = 0; c < cnt; ++c)
        for (int i = 1; i <= 2; ++i)
          for (int j = 1; j <= 2; ++j) {
            const std::int32_t r = o[cnt - 1] + i, col = o[c] + j;
            if (c == cnt - 1 && j > i) continue;
            dense(r, col) += w[c] * gif(i, j);
            if (r != col) dense(col, r) += w[c] * gif(i, j);
          }
    }
    if (capacity == n) {
      EXPECT_GT(growths, 5);
    }
    mme_test::expect_list_invariants(s);
    mme_test::expect_same_matrix(mme_test::dense_of_lists(s), dense, 1e-12);
    const std::int32_t nze = s.nze;
    const std::int32_t count = MME_TO_CSR(s);
    EXPECT_EQ(count, nze);
    mme_test::expect_csr_invariants(s, count);
    mme_test::expect_same_matrix(mme_test::dense_of_csr(s), dense, 1e-12);
  }
}

// Lists long enough to pass several of the steps at which the set-up faults
// in the pages ahead (kTouchAhead elements), in a store that grows across
// them: every sum as formed densely, in the lists and in the rows.
TEST_F(Conversion, ListsPastSeveralTouchAheadStepsKeepEverySum) {
  const std::int32_t n = 1000;
  zav::Array2<double> dense(n, n, 0.0);
  std::mt19937 gen(777);
  std::uniform_int_distribution<std::int32_t> eq(1, n);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  mme_test::make_store(run, s, n, n, mb);
  for (int rec = 0; rec < 40000; ++rec) {
    std::vector<std::int32_t> e(4);
    for (auto& x : e) x = eq(gen);
    std::sort(e.begin(), e.end());
    std::vector<double> packed;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j <= i; ++j) {
        const double v = val(gen);
        packed.push_back(v);
        dense(e[i], e[j]) += v;
        if (e[i] != e[j]) dense(e[j], e[i]) += v;
      }
    lnkMatmm(s, e, packed, 4);
  }
  ASSERT_GT(s.nze, 2 * kTouchAhead);
  mme_test::expect_list_invariants(s);
  mme_test::expect_same_matrix(mme_test::dense_of_lists(s), dense, 1e-12);
  const std::int32_t count = MME_TO_CSR(s);
  mme_test::expect_csr_invariants(s, count);
  mme_test::expect_same_matrix(mme_test::dense_of_csr(s), dense, 1e-12);
}

// The placement written out plainly, each element found through its chain of
// forwarding positions, as the element order of the conversion is defined.
void reference_to_csr(zav::Array1<std::int32_t>& ifirst, zav::ZeroedArray1<std::int32_t>& ivcol,
                      zav::ZeroedArray1<std::int32_t>& inext, zav::ZeroedArray1<double>& values,
                      std::int32_t n, std::int32_t& count) {
  std::int32_t p = 0;
  for (std::int32_t r = 1; r <= n; ++r) {
    std::int32_t c = ifirst(r);
    ifirst(r) = p + 1;
    while (c != 0) {
      while (c != 0 && c <= p) c = inext(c);
      if (c == 0) break;
      const std::int32_t t = p + 1, x = inext(c);
      if (c != t) {
        std::swap(ivcol(c), ivcol(t));
        std::swap(values(c), values(t));
        inext(c) = inext(t);
        inext(t) = c;
      }
      p = t;
      c = x;
    }
  }
  count = p;
  ifirst(n < 1 ? 1 : n + 1) = p + 1;
}

// Scattered blocks, elements put above the diagonal and repeated pairs: the
// conversion gives the reference's arrays exactly, element for element, and
// no more than the stored elements.
// Lists with elements above the diagonal (one in eight), and lists in the
// set-up's order on enough rows to be converted in several slices.
TEST_F(Conversion, PlacementMatchesTheReferenceElementForElement) {
  struct Case {
    std::uint32_t seed;
    std::int32_t n;
    int above_every;  // 0: none above the diagonal
  };
  for (const Case& cs : {Case{1u, 3000, 8}, Case{2u, 3000, 8}, Case{3u, 3000, 8},
                         Case{4u, 40000, 0}, Case{5u, 40000, 0}}) {
    const std::uint32_t seed = cs.seed;
    const std::int32_t n = cs.n;
    mme_test::make_store(run, s, n, 4 * n, mb);
    std::mt19937 gen(seed);
    std::uniform_int_distribution<std::int32_t> eq(1, n);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    for (std::int32_t i = 1; i <= n; ++i) s.list_val(i) = val(gen);
    for (int k = 0; k < 6 * n; ++k) {
      const std::int32_t a = eq(gen), b = eq(gen);
      const double v[] = {val(gen)};
      const bool above = cs.above_every > 0 && k % cs.above_every == 0;
      const std::int32_t r = above ? std::min(a, b) : std::max(a, b);
      const std::int32_t c = above ? std::max(a, b) : std::min(a, b);
      if (r != c) LNK_ADD_BLOCK(s, r - 1, c - 1, 1, v);
    }
    zav::mme::MmeStore ref = s;
    const std::int32_t count = MME_TO_CSR(s);
    std::int32_t ref_count = 0;
    LL_TRANSPOSE(ref.ifirst, ref.list_col, ref.inext, n);
    LL_REVERSE(ref.ifirst, ref.inext, n);
    reference_to_csr(ref.ifirst, ref.list_col, ref.inext, ref.list_val, n, ref_count);
    ASSERT_EQ(count, ref_count);
    EXPECT_EQ(count, ref.nze);
    const std::vector<std::int32_t> ia(s.ifirst.begin(), s.ifirst.end());
    const std::vector<std::int32_t> ref_ia(ref.ifirst.begin(), ref.ifirst.end());
    EXPECT_EQ(ia, ref_ia);
    const std::vector<std::int32_t> ja(s.ivcol.begin(), s.ivcol.end());
    const std::vector<std::int32_t> ref_ja(ref.list_col.begin(), ref.list_col.begin() + ref_count);
    EXPECT_EQ(ja, ref_ja);
    const std::vector<double> a(s.zhz.begin(), s.zhz.end());
    const std::vector<double> ref_a(ref.list_val.begin(), ref.list_val.begin() + ref_count);
    EXPECT_EQ(a, ref_a);
    // Repeated pairs stay side by side, so columns only never descend.
    for (std::int32_t r = 1; r <= n; ++r) {
      ASSERT_EQ(s.ivcol(s.ifirst(r)), r);
      for (std::int32_t k = s.ifirst(r) + 2; k < s.ifirst(r + 1); ++k)
        ASSERT_GE(s.ivcol(k), s.ivcol(k - 1)) << "row " << r;
    }
  }
}

}  // namespace
