// Ordering and symbolic factorisation of the supernodal solver: the
// structures of hand-worked matrices, and the factor pattern of random
// matrices against a dense symbolic elimination in the package's order.
#include <gtest/gtest.h>

#include <set>

#include "sparse/snldl/duverer.h"
#include "sparse/snldl/state/snldl_params.h"
#include "sparse/snldl/symbolic/snldl_ordering.h"
#include "sparse/snldl/symbolic/snldl_symbolic.h"
#include "tests/sparse/snldl/snldl_matrices.h"

namespace {

using namespace zav::snldl;
using zav::Array1;
using zav_test::Iaja;
using Ints = std::vector<std::int32_t>;

Ints values(const Array1<std::int32_t>& a) {
  return {a.begin(), a.end()};
}

// Orders (method, identity permutation for method 9) and factorises
// symbolically; returns the symbolic status.
std::int32_t symbolic(PackageState& s, const Iaja& m, std::int32_t method_code,
                      std::int32_t panel = 256, std::int32_t width = 2147483647) {
  snldl_init(s);
  snldl_set_ipar(s, ip::kPanelSize, panel, nullptr);
  snldl_set_ipar(s, ip::kSplitWidth, width, nullptr);
  Array1<std::int32_t> perm(m.n);
  for (int k = 1; k <= m.n; ++k) perm(k) = k;
  std::int32_t status = -1;
  SNLDL_ORDER(s, m.n, m.ia, m.ja, method_code, status, &perm);
  EXPECT_EQ(status, 0);
  SNLDL_SYMFAC(s, m.n, m.ia, m.ja, status);
  return status;
}

TEST(SnldlSymbolic, DiagonalMatrix) {
  for (std::int32_t method_code : {0, 1, 2, 3, 9}) {
    PackageState s;
    ASSERT_EQ(symbolic(s, zav_test::diagonal_matrix(5), method_code), 0) << method_code;
    EXPECT_EQ(s.ipar(ip::kNsuper), 5);
    EXPECT_EQ(s.ipar(ip::kLnzLength), 5);
    EXPECT_EQ(s.ipar(ip::kLindxLength), 0);
    EXPECT_EQ(s.ipar(ip::kNsub), 0);
    EXPECT_EQ(s.ipar(ip::kMaxColCount), 1);
    EXPECT_EQ(values(s.xsuper), (Ints{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(values(s.xlnz), (Ints{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(s.phase(), kSymbolic);
  }
}

TEST(SnldlSymbolic, TridiagonalMatrixInItsOwnOrder) {
  PackageState s;
  ASSERT_EQ(symbolic(s, zav_test::tridiagonal_matrix(6), 9), 0);
  // Supernodes {1} .. {4} of two entries, then the root {5, 6} in one panel
  // of its own width: 4 entries, not a panel of 256 x 256.
  EXPECT_EQ(values(s.xsuper), (Ints{1, 2, 3, 4, 5, 7}));
  EXPECT_EQ(values(s.xlnz), (Ints{1, 3, 5, 7, 9, 13}));
  EXPECT_EQ(values(s.lindx), (Ints{2, 3, 4, 5}));
  EXPECT_EQ(values(s.snode), (Ints{1, 2, 3, 4, 5, 5}));
  EXPECT_EQ(s.ipar(ip::kLnzLength), 12);
  EXPECT_EQ(s.ipar(ip::kMaxColCount), 2);
  EXPECT_EQ(values(s.perm), (Ints{1, 2, 3, 4, 5, 6}));
}

TEST(SnldlSymbolic, DenseMatrices) {
  PackageState s;
  ASSERT_EQ(symbolic(s, zav_test::dense_matrix(300), 1), 0);
  EXPECT_EQ(s.ipar(ip::kNsuper), 1);
  EXPECT_EQ(s.ipar(ip::kLnzLength), 196608);  // h = 2 panels of 256
  EXPECT_EQ(s.ipar(ip::kMaxColCount), 300);
  EXPECT_EQ(s.ipar(ip::kLindxLength), 0);
  ASSERT_EQ(symbolic(s, zav_test::dense_matrix(1), 1), 0);
  EXPECT_EQ(s.ipar(ip::kLnzLength), 1);
  // Panel positions: entry (r, c) of the root at the place of the layout.
  ASSERT_EQ(symbolic(s, zav_test::dense_matrix(5), 9, 2), 0);  // t = 2, h = 3
  std::int64_t pos = 0;
  zav::snldl::snldl_factor_get(s, 5, 2, pos);  // r = 4, c = 1: e = 0
  EXPECT_EQ(pos, 1 + 2 * 2 + 0 + 1 * 3 * 2);
  zav::snldl::snldl_factor_get(s, 4, 3, pos);  // r = 3, c = 2: e = 1
  EXPECT_EQ(pos, 1 + 4 * 1 * (6 - 1 + 1) / 2 + 0 + 1 + 0);
  std::int64_t start = 0, ld = 0;
  snldl_panel_start(3, 2, 2, 2, start, ld);
  EXPECT_EQ(start, 4 * 1 * (6 - 1 + 1) / 2 + 1);
  EXPECT_EQ(ld, 4);
}

TEST(SnldlSymbolic, WideNonRootSupernodesAreSplit) {
  // Columns 1..5 a clique joined to 6; 6-7 and 7-8: supernodes {1..5},
  // {6}, {7, 8} in the natural order.
  auto p = zav_test::empty_pattern(8);
  for (int i = 0; i < 5; ++i)
    for (int j = i + 1; j <= 5; ++j) p[i][j] = 1;
  p[5][6] = p[6][7] = 1;
  const Iaja m = zav_test::iaja_of(p);
  PackageState s;
  ASSERT_EQ(symbolic(s, m, 9), 0);
  EXPECT_EQ(values(s.xsuper), (Ints{1, 6, 7, 9}));
  ASSERT_EQ(symbolic(s, m, 9, 256, 2), 0);
  EXPECT_EQ(values(s.xsuper), (Ints{1, 3, 5, 6, 7, 9}));
  EXPECT_EQ(s.ipar(ip::kNsuper), 5);
  // Pieces are rectangular: 2x(2+4), 2x(2+2), 1x(1+1), 1x(1+1), root 2x2.
  EXPECT_EQ(values(s.xlnz), (Ints{1, 13, 21, 23, 25, 29}));
  EXPECT_EQ(values(s.lindx), (Ints{3, 4, 5, 6, 5, 6, 6, 7}));

  Array1<std::int32_t> xsuper(3), sparent(2);
  xsuper(1) = 1, xsuper(2) = 6, xsuper(3) = 8;
  sparent(1) = 2, sparent(2) = 0;
  std::int32_t nsuper = 0;
  EXPECT_EQ(snldl_split_supernodes(2, xsuper, sparent, 2, nsuper, nullptr), 1);
  EXPECT_EQ(nsuper, 4);
}

// Rows below the diagonal of each column of L in pivot order, from the
// supernodal structure and from a dense elimination of the permuted pattern.
std::vector<std::set<int>> supernodal_rows(const PackageState& s) {
  const int n = s.ipar(ip::kN);
  std::vector<std::set<int>> rows(n + 1);
  for (int sn = 1; sn <= s.ipar(ip::kNsuper); ++sn)
    for (int j = s.xsuper(sn); j < s.xsuper(sn + 1); ++j) {
      for (int r = j + 1; r < s.xsuper(sn + 1); ++r) rows[j].insert(r);
      for (int q = s.xlindx(sn); q < s.xlindx(sn + 1); ++q) rows[j].insert(s.lindx(q));
    }
  return rows;
}

std::vector<std::set<int>> dense_rows(const std::vector<std::vector<char>>& p,
                                      const Array1<std::int32_t>& iperm) {
  const int n = static_cast<int>(p.size());
  auto a = zav_test::empty_pattern(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (p[i][j]) a[iperm(i + 1) - 1][iperm(j + 1) - 1] = 1;
  std::vector<std::set<int>> rows(n + 1);
  for (int k = 0; k < n; ++k) {
    for (int r = k + 1; r < n; ++r)
      if (a[r][k]) rows[k + 1].insert(r + 1);
    for (int r : rows[k + 1])
      for (int c : rows[k + 1]) a[r - 1][c - 1] = 1;
  }
  return rows;
}

TEST(SnldlSymbolic, RandomMatricesGiveTheFactorPattern) {
  unsigned seed = 7;
  for (std::int32_t method_code : {0, 1, 2, 3}) {
    for (double density : {0.02, 0.06, 0.2}) {
      const auto p = zav_test::random_pattern(90, density, ++seed);
      Iaja m = zav_test::iaja_of(p);
      PackageState s;
      ASSERT_EQ(symbolic(s, m, method_code, 4, 3), 0);
      EXPECT_EQ(supernodal_rows(s), dense_rows(p, s.iperm)) << method_code << " " << density;
      EXPECT_EQ(s.xlindx(s.ipar(ip::kNsuper) + 1) - 1, s.ipar(ip::kLindxLength));
      EXPECT_EQ(s.xlnz(s.ipar(ip::kNsuper) + 1) - 1, s.ipar(ip::kLnzLength));
      // Pivot order and caller's order agree through the pair.
      for (int k = 1; k <= m.n; ++k) EXPECT_EQ(s.iperm(s.perm(k)), k);
    }
  }
}

TEST(SnldlSymbolic, RepeatedPositionsCountOnce) {
  // The tridiagonal matrix with its off-diagonal entries stored twice.
  const Iaja t = zav_test::tridiagonal_matrix(5);
  Iaja m;
  m.n = 5;
  std::vector<std::int32_t> cols;
  m.ia.assign(6);
  m.ia(1) = 1;
  for (int i = 1; i <= 5; ++i) {
    for (int k = t.ia(i); k < t.ia(i + 1); ++k) {
      cols.push_back(t.ja(k));
      if (t.ja(k) != i) cols.push_back(t.ja(k));
    }
    m.ia(i + 1) = static_cast<std::int32_t>(cols.size()) + 1;
  }
  m.ja.assign(static_cast<std::int64_t>(cols.size()));
  for (std::size_t k = 0; k < cols.size(); ++k) m.ja(static_cast<std::int64_t>(k) + 1) = cols[k];
  PackageState s, ref;
  ASSERT_EQ(symbolic(s, m, 9), 0);
  ASSERT_EQ(symbolic(ref, t, 9), 0);
  EXPECT_EQ(values(s.xlnz), values(ref.xlnz));
  EXPECT_EQ(values(s.lindx), values(ref.lindx));
}

// A package analysed again (after snldl_init, as ZAVAI does every round)
// gives what a new package gives: for the same pattern and ordering, and
// for a changed pattern, permutation, panel size or split width.
TEST(SnldlSymbolic, AnalysisAgainGivesWhatANewPackageGives) {
  struct Analysis {
    Ints perm, iperm, xsuper, snode, xlindx, lindx, xlnz, eqflag, counts;
    std::int64_t lnz = 0;
    std::int32_t phase = 0;
    bool operator==(const Analysis&) const = default;
  };
  const auto analysed = [](PackageState& s, const Iaja& m, std::int32_t method_code,
                           std::int32_t panel, std::int32_t width) {
    EXPECT_EQ(symbolic(s, m, method_code, panel, width), 0);
    Analysis a;
    for (auto [to, from] : {std::pair{&a.perm, &s.perm},
                            {&a.iperm, &s.iperm},
                            {&a.xsuper, &s.xsuper},
                            {&a.snode, &s.snode},
                            {&a.xlindx, &s.xlindx},
                            {&a.lindx, &s.lindx},
                            {&a.xlnz, &s.xlnz},
                            {&a.eqflag, &s.eqflag}})
      *to = values(*from);
    for (int k = ip::kNsuper; k <= ip::kMaxColCount; ++k) a.counts.push_back(s.ipar(k));
    a.lnz = s.lnz.size();
    a.phase = s.phase();
    return a;
  };
  auto pattern = zav_test::random_pattern(300, 0.02, 11);
  const Iaja a = zav_test::iaja_of(pattern);
  pattern[3][250] = pattern[250][3] = 1 - pattern[3][250];
  const Iaja b = zav_test::iaja_of(pattern);
  struct Case {
    const Iaja* m;
    std::int32_t method_code, panel, width;
  };
  const Case cases[] = {{&a, 1, 4, 3}, {&a, 1, 4, 3}, {&b, 1, 4, 3}, {&a, 1, 4, 3},
                        {&a, 1, 8, 3}, {&a, 1, 8, 5}, {&a, 9, 8, 5}, {&a, 0, 256, 2147483647}};
  PackageState reused;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method_code << " " << c.panel << " " << c.width);
    PackageState fresh;
    const Analysis want = analysed(fresh, *c.m, c.method_code, c.panel, c.width);
    EXPECT_TRUE(analysed(reused, *c.m, c.method_code, c.panel, c.width) == want);
    EXPECT_TRUE(reused.last_symbolic.valid);
  }
}

TEST(SnldlSymbolic, PhaseChecks) {
  const Iaja m = zav_test::tridiagonal_matrix(4);
  PackageState s;
  snldl_init(s);
  std::int32_t status = -1;
  SNLDL_SYMFAC(s, m.n, m.ia, m.ja, status);
  EXPECT_EQ(status, st::kInvalidStep);
  SNLDL_ORDER(s, m.n, m.ia, m.ja, 1, status);
  ASSERT_EQ(status, 0);
  const Iaja other = zav_test::tridiagonal_matrix(5);
  SNLDL_SYMFAC(s, other.n, other.ia, other.ja, status);
  EXPECT_EQ(status, st::kAbnormalArgs);
  EXPECT_EQ(s.phase(), kOrdered);
  // A factor past 2^31 - 1 entries: a star of 30002 equations eliminated
  // from its centre leaves a root of 30002 columns, in two panels of 30000
  // 3 * 30000^2 entries.
  {
    Iaja star;
    star.n = 30002;
    star.ia.assign(star.n + 1);
    star.ja.assign(2 * star.n - 1);
    star.a.assign(2 * star.n - 1, 1.0);
    for (std::int32_t j = 1; j <= star.n; ++j) star.ja(j) = j;
    for (std::int32_t i = 2; i <= star.n; ++i) star.ja(star.n + i - 1) = i;
    star.ia(1) = 1;
    star.ia(2) = star.n + 1;
    for (std::int32_t i = 2; i <= star.n; ++i) star.ia(i + 1) = star.ia(i) + 1;
    PackageState big;
    EXPECT_EQ(symbolic(big, star, 9, 30000), st::kOverflow);
    EXPECT_EQ(big.phase(), kOrdered);
  }
  SNLDL_ORDER(s, m.n, m.ia, m.ja, 1, status);
  EXPECT_EQ(status, 0);  // ordering again at state 10 is allowed
  s.set_phase(kSymbolic);
  SNLDL_ORDER(s, m.n, m.ia, m.ja, 1, status);
  EXPECT_EQ(status, st::kInvalidStep);
}

TEST(SnldlOrdering, GraphAndUserPermutation) {
  // Diagonal entries and columns outside 1..n give no edge.
  Iaja m = zav_test::tridiagonal_matrix(3);
  m.ja(2) = 0;  // row 1: (1, 1) (1, 0)
  Array1<std::int32_t> xadj, adjncy;
  snldl_build_graph(m.n, m.ia, m.ja, xadj, adjncy);
  EXPECT_EQ(values(xadj), (Ints{1, 1, 2, 3}));
  EXPECT_EQ(values(adjncy), (Ints{3, 2}));

  PackageState s;
  snldl_init(s);
  const Iaja t = zav_test::tridiagonal_matrix(3);
  Array1<std::int32_t> perm(3), iperm(3);
  perm(1) = 3, perm(2) = 1, perm(3) = 2;
  std::int32_t status = -1;
  SNLDL_ORDER(s, 3, t.ia, t.ja, 9, status, &perm, &iperm);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(values(iperm), (Ints{2, 3, 1}));
  EXPECT_EQ(s.ipar(ip::kMethodRun), 9);
  EXPECT_EQ(s.ipar(ip::kN), 3);
  EXPECT_EQ(s.ipar(ip::kNnz), 5);
  // Not a permutation, or none: refused.
  snldl_init(s);
  perm(3) = 3;
  SNLDL_ORDER(s, 3, t.ia, t.ja, 9, status, &perm, &iperm);
  EXPECT_EQ(status, st::kAbnormalArgs);
  SNLDL_ORDER(s, 3, t.ia, t.ja, 9, status);
  EXPECT_EQ(status, st::kAbnormalArgs);
  EXPECT_EQ(s.phase(), kInitialised);
  // A code outside the list runs AMD; method 4 needs GENMMD, not linked here.
  SNLDL_ORDER(s, 3, t.ia, t.ja, 7, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(s.ipar(ip::kMethodRun), 1);
  snldl_init(s);
  SNLDL_ORDER(s, 3, t.ia, t.ja, 4, status);
  EXPECT_EQ(status, snldl_genmmd() ? 0 : st::kOrderingTrouble);
}

// A package ordered again (after snldl_init, as ZAVAI does every round)
// gives what a new package gives: the same permutation for the same pattern
// and settings, the new package's when the pattern, the method or a METIS
// option (the number of separators tried) changes.
TEST(SnldlOrdering, OrderingAgainGivesWhatANewPackageGives) {
  const auto order = [](PackageState& s, const Iaja& m, std::int32_t method_code,
                        std::int32_t separators) {
    snldl_init(s);
    snldl_set_ipar(s, ip::kMetisFirst, 1, nullptr);
    snldl_set_ipar(s, ip::kMetisFirst + 7, separators, nullptr);
    std::int32_t status = -1;
    SNLDL_ORDER(s, m.n, m.ia, m.ja, method_code, status);
    EXPECT_EQ(status, 0);
    return values(s.perm);
  };
  auto pattern = zav_test::random_pattern(600, 0.008, 7);
  const Iaja a = zav_test::iaja_of(pattern);
  pattern[3][500] = pattern[500][3] = 1 - pattern[3][500];
  const Iaja b = zav_test::iaja_of(pattern);
  for (std::int32_t method_code : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(method_code);
    PackageState fresh_a, fresh_b, fresh_seps, reused;
    const Ints pa = order(fresh_a, a, method_code, 0);
    const Ints pb = order(fresh_b, b, method_code, 0);
    const Ints pseps = order(fresh_seps, a, method_code, 3);
    EXPECT_EQ(order(reused, a, method_code, 0), pa);
    EXPECT_EQ(order(reused, a, method_code, 0), pa);
    EXPECT_EQ(order(reused, b, method_code, 0), pb);
    EXPECT_EQ(order(reused, a, method_code, 3), pseps);
    EXPECT_EQ(order(reused, a, method_code == 1 ? 2 : 1, 1),
              order(fresh_a, a, method_code == 1 ? 2 : 1, 1));
    EXPECT_EQ(values(reused.iperm), values(fresh_a.iperm));
  }
}

}  // namespace

namespace {

// The postorder of forests worked by hand (every parent after its
// children, as in an elimination tree): roots and children ascending, each
// node after its subtree.
TEST(SnldlSymbolic, PostorderOfForests) {
  struct Case {
    Ints parent, post;
  };
  const Case cases[] = {
      {{5, 4, 5, 6, 6, 0, 0}, {2, 4, 1, 3, 5, 6, 7}},
      {{0, 0, 0}, {1, 2, 3}},
      {{2, 3, 4, 0}, {1, 2, 3, 4}},
      {{4, 4, 4, 0, 7, 7, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {{6, 6, 5, 5, 6, 0}, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    const auto n = static_cast<std::int32_t>(c.parent.size());
    Array1<std::int32_t> parent(n), post(n, 0);
    std::copy(c.parent.begin(), c.parent.end(), parent.begin());
    snldl_postorder(n, parent, post);
    EXPECT_EQ(values(post), c.post);
  }
}

}  // namespace
