#include "sparse/snldl/inverse/spinv_kernel.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/sparse/snldl/kernel_fixture.h"

namespace zav::snldl::test {
namespace {

using zav::test::dense_inverse;

// Selected inverse at the positions of the matrix's upper triangle.
std::vector<double> selected_inverse(Factored& fa, const zav::test::CsrUpper& csr,
                                     const SpinvSettings& st,
                                     std::int64_t* own_loop_nodes = nullptr) {
  FactorRef f = fa.lay->ref();
  SpinvWorkspace ws;
  EXPECT_EQ(snldl_spinv_workspace(f, true, st, ws), 0);
  EXPECT_EQ(snldl_spinv_kernel(f, true, st, ws, own_loop_nodes), 0);
  std::vector<double> a(csr.a.size(), -99.0);
  EXPECT_EQ(snldl_spinv_gather(f, csr.ia, csr.ja, a, fa.lay->iperm), 0);
  return a;
}

void expect_inverse_at(const zav::test::CsrUpper& csr, const std::vector<double>& a,
                       const zav::test::Dense& z, const std::vector<int>& zero = {}) {
  auto is_zero = [&](int i) { return std::find(zero.begin(), zero.end(), i) != zero.end(); };
  for (int i = 0; i < csr.n; ++i)
    for (int q = csr.ia[i] - 1; q < csr.ia[i + 1] - 1; ++q) {
      const int j = csr.ja[q] - 1;
      if (is_zero(i) || is_zero(j)) {
        if (i == j) EXPECT_EQ(a[q], 0.0) << i;
        continue;
      }
      EXPECT_NEAR(a[q], z(i, j), 1e-10 * std::fabs(z(i, i))) << i << "," << j;
    }
}

struct Case {
  const char* name;
  int n;
  double density;
  int tail, t, max_width;
  SpinvSettings st;
};

class SpinvShapes : public ::testing::TestWithParam<Case> {};

TEST_P(SpinvShapes, AgreesWithTheDenseInverse) {
  const Case& c = GetParam();
  const zav::test::Dense m = mme_like(c.n, 21 + c.n, c.density, c.tail);
  const zav::test::CsrUpper csr = zav::test::to_csr_upper(m);
  Factored fa = factorise(m, c.t, 2, true, true, c.max_width);
  expect_inverse_at(csr, selected_inverse(fa, csr, c.st), dense_inverse(m));
}

INSTANTIATE_TEST_SUITE_P(
    All, SpinvShapes,
    ::testing::Values(Case{"diagonal", 5, 0.0, 0, 2, 1 << 30, {}},
                      Case{"dense_root", 11, 1.0, 0, 3, 1 << 30, {}},
                      Case{"order_one", 1, 1.0, 0, 2, 1 << 30, {}},
                      Case{"sparse", 60, 0.06, 10, 3, 1 << 30, {}},
                      Case{"split", 60, 0.06, 10, 4, 2, {}},
                      Case{"zbb_column_panels", 60, 0.06, 10, 3, 1 << 30, {3, 2, 0}},
                      Case{"zbb_triangle_panels", 60, 0.06, 10, 3, 1 << 30, {3, 2, 1}},
                      Case{"zbb_limit_one", 40, 0.08, 8, 2, 2, {1, 5, 0}},
                      Case{"default", 80, 0.04, 12, 256, 1 << 30, {}},
                      // Long row lists of which the rows below a supernode
                      // take a sparse subset: the search steps far ahead.
                      Case{"long_row_lists", 300, 0.012, 0, 8, 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Spinv, ConstrainedEquationsGiveTheReducedInverseWithZeros) {
  const zav::test::Dense m = mme_like(30, 8, 0.12, 6);
  const zav::test::CsrUpper csr = zav::test::to_csr_upper(m);
  const std::vector<int> cons = {3, 27};
  Factored fa = factorise(m, 2, 2, false, true, 1 << 30, cons);
  ASSERT_EQ(fa.res.status, 0);
  const std::vector<double> a = selected_inverse(fa, csr, {});
  // Reduced inverse placed back at the kept equations.
  const zav::test::Dense zr = dense_inverse(zav::test::without(m, cons));
  zav::test::Dense z(m.n);
  std::vector<int> keep;
  for (int i = 0; i < m.n; ++i)
    if (i != 3 && i != 27) keep.push_back(i);
  for (int i = 0; i < zr.n; ++i)
    for (int j = 0; j < zr.n; ++j) z(keep[i], keep[j]) = zr(i, j);
  for (int i = 0; i < csr.n; ++i)
    for (int q = csr.ia[i] - 1; q < csr.ia[i + 1] - 1; ++q) {
      const int j = csr.ja[q] - 1;
      EXPECT_NEAR(a[q], z(i, j), 1e-10) << i << "," << j;
      if (i == 3 || j == 3 || i == 27 || j == 27) EXPECT_EQ(a[q], 0.0);
    }
}

// Independent subtrees go to the threads: every element is the same, bit for
// bit, as on one thread, and agrees with the dense inverse.
TEST(Spinv, ThreadsGiveTheOneThreadInverseBitForBit) {
  const zav::test::Dense m = mme_like(400, 17, 0.01, 20);
  const zav::test::CsrUpper csr = zav::test::to_csr_upper(m);
  const int before = omp_get_max_threads();
  std::vector<std::vector<double>> inverses;
  for (int threads : {1, 4, 3}) {
    omp_set_num_threads(threads);
    Factored fa = factorise(m, 3, 2, true, true, 2);
    ASSERT_GT(fa.lay->ref().nsuper, 100);
    inverses.push_back(selected_inverse(fa, csr, {}));
  }
  omp_set_num_threads(before);
  for (std::size_t k = 1; k < inverses.size(); ++k)
    EXPECT_EQ(
        std::memcmp(inverses[0].data(), inverses[k].data(), inverses[0].size() * sizeof(double)),
        0);
  expect_inverse_at(csr, inverses[1], dense_inverse(m));
}

// One-column supernodes are inverted by the package's own loops where the
// library's 1 x 1 product is their chain, and never elsewhere: every element
// is the same, bit for bit, as by the library's products, on one thread and
// on several.
TEST(Spinv, OwnLoopsForOneColumnGiveTheLibraryInverseBitForBit) {
  const bool chain = snldl_spinv_own_loops_apply();
  // Set by the test below, which runs this one under older library kernels.
  if (std::getenv("ZAV_SPINV_EXPECT_NOT_CHAIN") != nullptr && chain)
    GTEST_SKIP() << "the library's 1 x 1 product is still a fused chain";
  const zav::test::Dense m = mme_like(400, 23, 0.01, 20);
  const zav::test::CsrUpper csr = zav::test::to_csr_upper(m);
  const int before = omp_get_max_threads();
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    std::vector<std::vector<double>> inverses;
    for (bool own : {false, true}) {
      Factored fa = factorise(m, 3, 2, true, true, 2);
      const FactorRef f = fa.lay->ref();
      std::int32_t one_column = 0;
      for (std::int32_t s = 1; s <= f.nsuper; ++s)
        one_column += f.ncols(s) == 1 && f.nbelow(s) > 0 ? 1 : 0;
      ASSERT_GT(one_column, 100);
      SpinvSettings st;
      st.own_one_column = own;
      std::int64_t own_nodes = -1;
      inverses.push_back(selected_inverse(fa, csr, st, &own_nodes));
      if (own && chain)
        EXPECT_GT(own_nodes, 100) << threads << " threads";
      else
        EXPECT_EQ(own_nodes, 0) << threads << " threads";
    }
    EXPECT_EQ(
        std::memcmp(inverses[0].data(), inverses[1].data(), inverses[0].size() * sizeof(double)), 0)
        << threads << " threads";
    expect_inverse_at(csr, inverses[1], dense_inverse(m));
  }
  omp_set_num_threads(before);
}

// The test above in a process of its own under the library's SandyBridge
// kernels, whose 1 x 1 product is no fused chain: the check must see that,
// and the inverse stays the library's.
TEST(Spinv, OwnLoopsStayOffWhereTheLibraryProductIsNoChain) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "OPENBLAS_CORETYPE=Sandybridge ZAV_SPINV_EXPECT_NOT_CHAIN=1 '" +
                              self +
                              "' --gtest_filter="
                              "Spinv.OwnLoopsForOneColumnGiveTheLibraryInverseBitForBit 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int rc = pclose(p);
  if (out.find("[  SKIPPED ]") != std::string::npos)
    GTEST_SKIP() << "this library does not take its kernels from OPENBLAS_CORETYPE";
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// Products of a 1 x 1 block as other kernels form them: in two halves,
// and by separate multiplies and adds from the last term.
double split_dot(std::int32_t k, const double* a, const double* b) {
  double lo = 0.0, hi = 0.0;
  for (std::int32_t i = 0; i < k / 2; ++i) lo = std::fma(a[i], b[i], lo);
  for (std::int32_t i = k / 2; i < k; ++i) hi = std::fma(a[i], b[i], hi);
  return lo + hi;
}
double backward_dot(std::int32_t k, const double* a, const double* b) {
  double s = 0.0;
  for (std::int32_t i = k - 1; i >= 0; --i) s += a[i] * b[i];
  return s;
}
double chain_dot(std::int32_t k, const double* a, const double* b) {
  double s = 0.0;
  for (std::int32_t i = 0; i < k; ++i) s = std::fma(a[i], b[i], s);
  return s;
}

// The own loops are taken only where the check finds the library's product
// to be their chain: a product that sums otherwise keeps every supernode on
// the library's path.
TEST(Spinv, OwnLoopsOnlyWhereTheLibraryProductIsTheirChain) {
  EXPECT_TRUE(snldl_spinv_product_is_fused(chain_dot));
  EXPECT_FALSE(snldl_spinv_product_is_fused(split_dot));
  EXPECT_FALSE(snldl_spinv_product_is_fused(backward_dot));
  const zav::test::Dense m = mme_like(400, 23, 0.01, 20);
  const zav::test::CsrUpper csr = zav::test::to_csr_upper(m);
  for (const OneByOneProduct product : {chain_dot, split_dot, backward_dot}) {
    Factored fa = factorise(m, 3, 2, true, true, 2);
    SpinvSettings st;
    st.library_product = product;
    std::int64_t own = -1;
    const std::vector<double> inverse = selected_inverse(fa, csr, st, &own);
    if (product == chain_dot)
      EXPECT_GT(own, 100);
    else
      EXPECT_EQ(own, 0);
    expect_inverse_at(csr, inverse, dense_inverse(m));
  }
}

TEST(Spinv, PairOutsideThePatternIsReported) {
  const zav::test::Dense m = mme_like(6, 2, 0.0);
  zav::test::CsrUpper csr = zav::test::to_csr_upper(m);
  Factored fa = factorise(m, 2, 2);
  FactorRef f = fa.lay->ref();
  SpinvWorkspace ws;
  snldl_spinv_workspace(f, true, {}, ws);
  snldl_spinv_kernel(f, true, {}, ws);
  csr.ja[3] = 2;  // row 4 claims (4,2)
  std::vector<double> a(csr.a.size(), 7.0);
  EXPECT_EQ(snldl_spinv_gather(f, csr.ia, csr.ja, a, fa.lay->iperm), 1);
  EXPECT_NEAR(a[0], 1.0 / m(0, 0), 1e-15);
  EXPECT_EQ(a[3], 0.0);
  EXPECT_EQ(a[4], 7.0);
  EXPECT_EQ(snldl_spinv_workspace(f, false, {}, ws), 1);
}

// Two separate dense blocks (two panel-stored roots): a pair from both has
// no inverse element in the pattern.
TEST(Spinv, PairAcrossTwoPanelStoredRootsIsReported) {
  zav::test::Dense m(6);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      if (i / 3 == j / 3) m(i, j) = i == j ? 4.0 : 1.0;
  zav::test::CsrUpper csr = zav::test::to_csr_upper(m);
  Factored fa = factorise(m, 2, 2);
  FactorRef f = fa.lay->ref();
  ASSERT_EQ(f.nsuper, 2);
  SpinvWorkspace ws;
  snldl_spinv_workspace(f, true, {}, ws);
  snldl_spinv_kernel(f, true, {}, ws);
  csr.ja[1] = 5;  // row 1 claims (1,5) instead of (1,2)
  std::vector<double> a(csr.a.size(), 7.0);
  EXPECT_EQ(snldl_spinv_gather(f, csr.ia, csr.ja, a, fa.lay->iperm), 1);
  EXPECT_EQ(a[1], 0.0);
  EXPECT_EQ(a[2], 7.0);
}

}  // namespace
}  // namespace zav::snldl::test

namespace zav::snldl::test {
namespace {

TEST(SpinvDeath, SingularRootBlockEndsTheRunWith16) {
  const zav::test::Dense m = mme_like(5, 4, 1.0);  // one panel-stored root
  Factored fa = factorise(m, 2, 2);
  FactorRef f = fa.lay->ref();
  fa.lay->lnz.data()[diagonal_place(f, 2)] = 0.0;  // a zero pivot in the first panel
  SpinvWorkspace ws;
  snldl_spinv_workspace(f, true, {}, ws);
  EXPECT_EXIT(snldl_spinv_kernel(f, true, {}, ws), ::testing::ExitedWithCode(16), "");
}

}  // namespace
}  // namespace zav::snldl::test
