// The minimum degree wrapper's dense rows: the threshold, the rows set
// aside and ordered last, the rest ordered by the kernel on its own graph,
// and the fill of a pedigree-like model against the kernel on the whole
// graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sparse/order/amd.h"
#include "sparse/order/dense_rows.h"
#include "sparse/order/ordering_work.h"
#include "tests/sparse/order/factor_entries.h"
#include "tests/sparse/order/ordering_graphs.h"

namespace {

using zav::Array1;
using zav_test::graph_of;
using zav_test::OrderGraph;
using Edges = std::vector<std::pair<int, int>>;
using Perm = std::vector<std::int32_t>;

Perm wrapper_order(OrderGraph g) {
  Array1<std::int32_t> perm(g.n), iperm(g.n);
  EXPECT_EQ(zav::order::snldl_order_amd(g.n, g.xadj, g.adjncy, perm, iperm),
            zav::order::OrderStatus::ok);
  EXPECT_TRUE(zav_test::is_permutation_pair(perm, iperm, g.n));
  return zav_test::values(perm);
}

// The kernel on the whole graph, with the wrapper's workspace.
Perm kernel_order(const OrderGraph& g) {
  const std::int32_t n = g.n;
  Array1<std::int32_t> node_start(n), node_len(n), sv(n), ec(n), prev(n), deg(n), head(n), next(n),
      mark(n);
  std::int32_t ws_free = g.xadj(n + 1);
  std::int32_t ws_len = zav::order::ordering_workspace_length(ws_free);
  Array1<std::int32_t> ws(ws_len);
  for (std::int32_t i = 1; i <= n; ++i) {
    node_start(i) = g.xadj(i);
    node_len(i) = g.xadj(i + 1) - g.xadj(i);
  }
  for (std::int32_t p = 1; p < ws_free; ++p) ws(p) = g.adjncy(p);
  std::int32_t compressions = 0;
  EXPECT_EQ(zav::order::amd_kernel<std::int32_t>(n, ws_len, node_start, ws_free, node_len, ws, sv,
                                                 ec, prev, compressions, deg, head, next, mark),
            zav::order::KernelStatus::ok);
  return zav_test::values(prev);
}

// The dairy-like model of ordering_graphs.h, each pair once.
Edges dairy(int n, int herd_count, int sires, unsigned seed) {
  std::mt19937 rng(seed);
  Edges e = zav_test::dairy_edges(n, herd_count, sires, rng);
  for (auto& [i, j] : e)
    if (i > j) std::swap(i, j);
  std::sort(e.begin(), e.end());
  e.erase(std::unique(e.begin(), e.end()), e.end());
  return e;
}

TEST(DenseRows, ThresholdFormula) {
  using zav::order::dense_row_threshold;
  using zav::order::ordering_dense_threshold;
  struct Case {
    std::int32_t n, control, longest, adjacency, want;
  };
  // Average 2, longest 30: (30 - 2) / 10 + 20 + 1.
  const Case formula[] = {{100, 1, 30, 200, 23},
                          // above n, or below 2: n
                          {20, 1, 30, 200, 20},
                          {100, 1, 0, 0, 100},
                          // control 0: only rows adjacent to all others
                          {100, 0, 30, 200, 100}};
  for (const Case& c : formula)
    EXPECT_EQ(dense_row_threshold(c.n, c.control, c.n, c.longest, c.adjacency), c.want)
        << c.n << " " << c.longest << " " << c.adjacency;
  // The ordering's threshold: the formula, at most max(256, 10 * average +
  // 1 + sqrt(n) / 2).
  const Case ordering[] = {// the 1M dairy model: min(1685, 61 + 500)
                           {1000500, 1, 16255, 6595290, 561},
                           // its 100k sibling: min(743, max(256, 61 + 158))
                           {100500, 1, 6833, 649256, 256},
                           // small graphs: the formula, or n
                           {100, 1, 30, 200, 23},
                           {40, 1, 39, 78, 14},
                           {7, 1, 6, 42, 7}};
  for (const Case& c : ordering)
    EXPECT_EQ(ordering_dense_threshold(c.n, c.longest, c.adjacency), c.want)
        << c.n << " " << c.longest << " " << c.adjacency;
}

// The rows at or above the threshold go last by ascending degree (ties by
// index); the others come first, in the kernel's order of the graph without
// the dense rows.
TEST(DenseRows, SetAsideAndOrderedLast) {
  struct Case {
    std::string name;
    int n;
    Edges edges;
  };
  // More rows of 256 or more neighbours than the kernel's 64 summary slots.
  std::vector<Case> cases;
  cases.push_back({"dairy, 100 herds", 30000, dairy(30000, 100, 300, 7)});
  cases.push_back({"dairy, 80 herds", 40000, dairy(40000, 80, 600, 8)});
  for (const Case& c : cases) {
    const OrderGraph g = graph_of(c.n, c.edges);
    std::int32_t longest = 0;
    for (int i = 1; i <= c.n; ++i) longest = std::max(longest, g.xadj(i + 1) - g.xadj(i));
    const std::int32_t t = zav::order::ordering_dense_threshold(c.n, longest, g.xadj(c.n + 1) - 1);
    std::vector<std::pair<int, int>> dense;  // (degree, row)
    std::vector<int> new_of(c.n + 1, 0), old_of;
    for (int i = 1; i <= c.n; ++i) {
      const int d = g.xadj(i + 1) - g.xadj(i);
      if (d + 1 >= t) {
        dense.emplace_back(d, i);
      } else {
        old_of.push_back(i);
        new_of[i] = static_cast<int>(old_of.size());
      }
    }
    ASSERT_FALSE(dense.empty()) << c.name;
    std::sort(dense.begin(), dense.end());
    Edges rest;
    for (auto [i, j] : c.edges)
      if (new_of[i] > 0 && new_of[j] > 0) rest.emplace_back(new_of[i], new_of[j]);
    const Perm sub = kernel_order(graph_of(static_cast<int>(old_of.size()), rest));
    Perm want;
    for (std::int32_t k : sub) want.push_back(old_of[static_cast<std::size_t>(k - 1)]);
    for (auto [d, i] : dense) want.push_back(i);
    EXPECT_EQ(wrapper_order(g), want) << c.name << ", threshold " << t;
  }
}

// Rows above the threshold but at most 64 long lists (the kernel's summary
// form takes them), or no row above the threshold: the kernel's order of
// the whole graph.
TEST(DenseRows, NoneSetAsideGivesTheKernelOrder) {
  std::vector<OrderGraph> graphs;
  Edges star;
  for (int j = 2; j <= 40; ++j) star.emplace_back(1, j);
  graphs.push_back(graph_of(40, star));
  graphs.push_back(graph_of(300, zav_test::random_edges(300, 0.01, 3, 5)));
  graphs.push_back(graph_of(1500, dairy(1500, 8, 40, 7)));
  graphs.push_back(graph_of(30000, dairy(30000, 200, 300, 9)));
  graphs.push_back(graph_of(3, {{1, 2}, {2, 3}}));
  graphs.push_back(graph_of(7, zav_test::complete_edges(7)));
  for (unsigned seed = 1; seed <= 4; ++seed)
    graphs.push_back(graph_of(80, zav_test::random_edges(80, 0.04, 0, seed)));
  for (std::size_t k = 0; k < graphs.size(); ++k)
    EXPECT_EQ(wrapper_order(graphs[k]), kernel_order(graphs[k])) << k;
}

// Dairy-like models with more long lists than summary slots: the factor of
// the wrapper's order within 5 % of the kernel's on the whole graph.
TEST(DenseRows, PedigreeFillWithinFivePerCent) {
  struct Case {
    int n, herds, sires;
    unsigned seed;
  };
  for (const Case& c :
       {Case{30000, 100, 300, 7}, Case{40000, 80, 600, 8}, Case{60000, 120, 900, 9}}) {
    const OrderGraph g = graph_of(c.n, dairy(c.n, c.herds, c.sires, c.seed));
    const std::int64_t whole = zav_test::factor_entries(g, kernel_order(g));
    const std::int64_t split = zav_test::factor_entries(g, wrapper_order(g));
    EXPECT_LE(split, whole + whole / 20) << c.n << " rows: " << split << " against " << whole;
  }
}

}  // namespace
