// The approximate minimum degree family: hand-worked orders, valid
// permutations on seeded random graphs, and the same permutation whatever
// the workspace, the marker range or the integer width.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sparse/order/amd.h"
#include "sparse/order/amf.h"
#include "sparse/order/qamd.h"
#include "tests/sparse/order/factor_entries.h"
#include "tests/sparse/order/ordering_graphs.h"

namespace {

using zav::Array1;
using zav::order::KernelLimits;
using zav::order::KernelStatus;
using zav::order::OrderStatus;
using zav_test::graph_of;
using zav_test::OrderGraph;
using Perm = std::vector<std::int32_t>;

enum class Method { amd, qamd, amf };
const char* name_of(Method m) {
  return m == Method::amd ? "amd" : m == Method::qamd ? "qamd" : "amf";
}

struct Ordered {
  OrderStatus status = OrderStatus::ok;
  Perm perm, iperm;
};

// Through the wrapper, as the solver's driver calls it.
Ordered order(Method m, OrderGraph g) {
  Array1<std::int32_t> perm(g.n), iperm(g.n);
  Ordered r;
  switch (m) {
    case Method::amd:
      r.status = zav::order::snldl_order_amd(g.n, g.xadj, g.adjncy, perm, iperm);
      break;
    case Method::qamd:
      r.status = zav::order::snldl_order_qamd(g.n, g.xadj, g.adjncy, perm, iperm);
      break;
    case Method::amf:
      r.status = zav::order::snldl_order_amf(g.n, g.xadj, g.adjncy, perm, iperm);
      break;
  }
  EXPECT_TRUE(zav_test::is_permutation_pair(perm, iperm, g.n)) << name_of(m);
  r.perm = zav_test::values(perm);
  r.iperm = zav_test::values(iperm);
  return r;
}

// Straight to the kernel with a chosen workspace length (at least the
// adjacency) and marker range, in 4- or 8-byte integers; returns PERM.
template <class Int>
Perm kernel_order(Method method, const OrderGraph& g, std::int64_t ws_len_in,
                  const KernelLimits& lim, std::int64_t* compressions_out = nullptr) {
  const Int n = g.n;
  Array1<Int> node_start(n), node_len(n), sv(n), ec(n), prev(n), deg(n), next(n), mark(n), extra(n);
  const Int m = g.xadj(n + 1);
  Int ws_len = static_cast<Int>(ws_len_in);
  Array1<Int> ws(std::max<Int>(ws_len, 1));
  for (Int i = 1; i <= n; ++i) {
    node_start(i) = g.xadj(i);
    node_len(i) = g.xadj(i + 1) - g.xadj(i);
  }
  for (Int p = 1; p < m; ++p) ws(p) = g.adjncy(p);
  Int ws_free = m, compressions = 0;
  KernelStatus st = KernelStatus::ok;
  if (method == Method::amd) {
    Array1<Int> head(n);
    st = zav::order::amd_kernel<Int>(n, ws_len, node_start, ws_free, node_len, ws, sv, ec, prev,
                                     compressions, deg, head, next, mark, lim);
  } else if (method == Method::qamd) {
    Array1<Int> head(n);
    sv(1) = -1;
    st = zav::order::qamd_kernel<Int>(n, 2, 1, extra, n, ws_len, node_start, ws_free, node_len, ws,
                                      sv, ec, prev, compressions, deg, head, next, mark, lim);
  } else {
    Array1<Int> head(2 * static_cast<std::int64_t>(n) + 2, 0, 0);
    sv(1) = -1;
    st = zav::order::amf_kernel<Int>(n, 2 * n, ws_len, node_start, ws_free, node_len, ws, sv, ec,
                                     prev, compressions, deg, extra, next, mark, head, lim);
  }
  EXPECT_EQ(st, KernelStatus::ok);
  if (compressions_out) *compressions_out = compressions;
  return Perm(prev.begin(), prev.end());
}

const Method kAll[] = {Method::amd, Method::qamd, Method::amf};

TEST(Orderings, PathOfThreeGivesThreeOneTwo) {
  for (Method m : kAll) {
    const Ordered r = order(m, graph_of(3, {{1, 2}, {2, 3}}));
    EXPECT_EQ(r.perm, (Perm{3, 1, 2})) << name_of(m);
    EXPECT_EQ(r.iperm, (Perm{2, 3, 1})) << name_of(m);
  }
}

TEST(Orderings, IsolatedVariablesComeFirstInAscendingOrder) {
  for (Method m : kAll) {
    EXPECT_EQ(order(m, graph_of(1, {})).perm, (Perm{1})) << name_of(m);
    EXPECT_EQ(order(m, graph_of(4, {})).perm, (Perm{1, 2, 3, 4})) << name_of(m);
    // 1 and 3 have no neighbour; 4 precedes 2 in degree list 1, 2 goes with it.
    EXPECT_EQ(order(m, graph_of(4, {{2, 4}})).perm, (Perm{1, 3, 2, 4})) << name_of(m);
  }
}

TEST(Orderings, CompleteGraph) {
  const int n = 7;
  // The last variable inserted into list n-1 is the pivot; all others go
  // with it, so the order is the natural one.
  EXPECT_EQ(order(Method::amd, graph_of(n, zav_test::complete_edges(n))).perm,
            (Perm{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(order(Method::amf, graph_of(n, zav_test::complete_edges(n))).perm,
            (Perm{1, 2, 3, 4, 5, 6, 7}));
  // Every row is fully dense: the lowest one is the last pivot.
  EXPECT_EQ(order(Method::qamd, graph_of(n, zav_test::complete_edges(n))).perm,
            (Perm{2, 3, 4, 5, 6, 7, 1}));
}

TEST(Orderings, QuasiDenseRowsAdjacentToAllAreNumberedLast) {
  // A sparse random graph on 3..40 with rows 1 and 2 joined to every row.
  auto edges = zav_test::random_edges(40, 0.06, 0, 11);
  std::vector<std::pair<int, int>> all;
  for (int j = 2; j <= 40; ++j) all.emplace_back(1, j);
  for (int j = 3; j <= 40; ++j) all.emplace_back(2, j);
  for (auto e : edges)
    if (e.first > 2) all.push_back(e);
  const Perm p = order(Method::qamd, graph_of(40, all)).perm;
  EXPECT_EQ(p[38], 2);
  EXPECT_EQ(p[39], 1);
}

TEST(Orderings, QuasiDenseWithoutDenseRowsOrdersAsAmd) {
  // Rows of at most a few neighbours stay below the threshold.
  for (unsigned seed = 1; seed <= 5; ++seed) {
    const OrderGraph g = graph_of(60, zav_test::random_edges(60, 0.04, 0, seed));
    EXPECT_EQ(order(Method::qamd, g).perm, order(Method::amd, g).perm) << seed;
  }
}

TEST(Orderings, RandomGraphsGiveTheSamePermutationWhateverTheWorkspace) {
  struct Case {
    int n;
    double p;
    int hubs;
  };
  const Case cases[] = {{30, 0.1, 0},   {80, 0.05, 3},   {150, 0.02, 5}, {200, 0.2, 10},
                        {120, 0.01, 0}, {300, 0.008, 3}, {400, 0.005, 6}};
  unsigned seed = 100;
  for (const Case& c : cases) {
    for (Method m : kAll) {
      const OrderGraph g = graph_of(c.n, zav_test::random_edges(c.n, c.p, c.hubs, ++seed));
      const Ordered wrapped = order(m, g);
      ASSERT_EQ(wrapped.status, OrderStatus::ok);
      const std::int64_t adj = g.xadj(c.n + 1) - 1;
      std::int64_t compressions = 0;
      const std::string what = std::string(name_of(m)) + " n=" + std::to_string(c.n);
      // No free tail at all: every element is built after a compression,
      // and the workspace grows when a compression is not enough.
      EXPECT_EQ(kernel_order<std::int32_t>(m, g, adj, {}, &compressions), wrapped.perm) << what;
      EXPECT_GT(compressions, 0) << what;
      EXPECT_EQ(kernel_order<std::int32_t>(m, g, 4 * adj + 10, {}), wrapped.perm) << what;
      // Marker resets every few steps.
      EXPECT_EQ(kernel_order<std::int32_t>(m, g, adj, {.marker_limit = 1}), wrapped.perm) << what;
      // The 8-byte kernel.
      EXPECT_EQ(kernel_order<std::int64_t>(m, g, adj + adj / 4, {}), wrapped.perm) << what;
    }
  }
}

TEST(Orderings, GridFillFarBelowTheNaturalOrder) {
  const int k = 14;
  const OrderGraph g = graph_of(k * k, zav_test::grid_edges(k));
  Perm natural(k * k);
  for (int i = 0; i < k * k; ++i) natural[i] = i + 1;
  const std::int64_t banded = zav_test::factor_entries(g, natural);
  for (Method m : kAll)
    EXPECT_LT(zav_test::factor_entries(g, order(m, g).perm), banded * 7 / 10) << name_of(m);
}

TEST(Orderings, FillScoreBucketsAndRounding) {
  using zav::order::amf_bucket_of;
  using zav::order::amf_round_score;
  // n = 16, 32 buckets, q = 2.
  EXPECT_EQ(amf_bucket_of<std::int32_t>(16, 16, 32), 16);
  EXPECT_EQ(amf_bucket_of<std::int32_t>(30, 16, 32), 23);
  EXPECT_EQ(amf_bucket_of<std::int32_t>(47, 16, 32), 31);
  EXPECT_EQ(amf_bucket_of<std::int32_t>(48, 16, 32), 32);
  EXPECT_EQ(amf_bucket_of<std::int32_t>(1000000, 16, 32), 32);
  EXPECT_EQ(amf_round_score<std::int32_t>(2.5, 16), 3);
  EXPECT_EQ(amf_round_score<std::int32_t>(2.49, 16), 2);
  EXPECT_EQ(amf_round_score<std::int32_t>(0.0, 16), 1);
  EXPECT_EQ(amf_round_score<std::int32_t>(-7.0, 16), 1);
  EXPECT_EQ(amf_round_score<std::int32_t>(2147483645.4, 16), 2147483645);
  // Too large: divided by n first, then capped.
  EXPECT_EQ(amf_round_score<std::int32_t>(2147483646.0 * 4, 16), 536870912);
  EXPECT_EQ(amf_round_score<std::int32_t>(1e12, 16), 2147483646);
  EXPECT_EQ(amf_round_score<std::int64_t>(1e12, 16), 1000000000000);
  EXPECT_EQ(amf_round_score<std::int64_t>(1e40, 16), INT64_MAX - 1);
}

}  // namespace
