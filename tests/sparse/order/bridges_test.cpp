// The nested-dissection entry (real METIS) and the minimum-degree bridge.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "sparse/order/metis_entry.h"
#include "sparse/order/mmd_bridge.h"
#include "tests/sparse/order/factor_entries.h"
#include "tests/sparse/order/ordering_graphs.h"

namespace {

using zav::Array1;
using zav::order::OrderStatus;
using zav_test::graph_of;
using zav_test::OrderGraph;
using Perm = std::vector<std::int32_t>;

// Vertices are numbered from 1, row by row, so grid(12) has 144 vertices and 2 * 12 * 11 = 264
// edges.
OrderGraph grid(int k) {
  return graph_of(k * k, zav_test::grid_edges(k));
}

TEST(MetisEntry, NestedDissectionOfAGridWithRepeatedNeighbours) {
  OrderGraph g = grid(12);
  // The same grid with every edge given twice orders identically.
  std::vector<std::pair<int, int>> twice;
  // The adjacency lists every edge under both ends, so keeping only neighbours above i picks each
  // edge up once.
  for (int i = 1; i <= g.n; ++i)
    for (int p = g.xadj(i); p < g.xadj(i + 1); ++p)
      if (g.adjncy(p) > i) {
        // graph_of does not merge duplicates: the 264 edges become 528 pairs, and each neighbour
        // then stands twice in its list in g2.
        twice.emplace_back(i, g.adjncy(p));
        twice.emplace_back(i, g.adjncy(p));
      }
  const OrderGraph g2 = graph_of(g.n, twice);
  Array1<std::int32_t> perm(g.n), iperm(g.n), perm2(g.n), iperm2(g.n);
  // Copied before the ordering runs, so the later comparison shows that the caller's row pointers
  // come back unchanged.
  const auto xadj_before = zav_test::values(g.xadj);
  ASSERT_EQ(zav::order::snldl_order_metis(g.n, g.xadj, g.adjncy, perm, iperm), OrderStatus::ok);
  ASSERT_EQ(zav::order::snldl_order_metis(g2.n, g2.xadj, g2.adjncy, perm2, iperm2),
            OrderStatus::ok);
  EXPECT_TRUE(zav_test::is_permutation_pair(perm, iperm, g.n));
  EXPECT_EQ(zav_test::values(perm), zav_test::values(perm2));
  EXPECT_EQ(zav_test::values(g.xadj), xadj_before);
  // The vector is indexed from 0 but holds vertex numbers from 1, the form factor_entries reads.
  Perm natural(g.n);
  for (int i = 0; i < g.n; ++i) natural[i] = i + 1;
  // The bound is strict and in integers: multiplying by 7 before dividing by 10 keeps the
  // truncation below one entry.
  EXPECT_LT(zav_test::factor_entries(g, zav_test::values(perm)),
            zav_test::factor_entries(g, natural) * 7 / 10);
}

TEST(MetisEntry, GraphWithoutEdgesAndEmptyGraph) {
  // With no edges all five row pointers are 1 and adjncy is empty; the natural order is expected
  // back.
  OrderGraph g = graph_of(4, {});
  Array1<std::int32_t> perm(4), iperm(4);
  EXPECT_EQ(zav::order::snldl_order_metis(4, g.xadj, g.adjncy, perm, iperm), OrderStatus::ok);
  EXPECT_EQ(zav_test::values(perm), (Perm{1, 2, 3, 4}));
  EXPECT_EQ(zav_test::values(iperm), (Perm{1, 2, 3, 4}));
  Array1<std::int32_t> none;
  EXPECT_EQ(zav::order::snldl_order_metis(0, g.xadj, g.adjncy, none, none), OrderStatus::ok);
}

TEST(MetisEntry, OptionsArePassedThrough) {
  // Classic options: user settings, sorted heavy-edge matching, node-based
  // growing, one-sided refinement, no compression, 1 separator.
  const zav::order::MetisOptions opt{1, 3, 2, 2, 0, 0, 0, 1};
  OrderGraph g = grid(9);
  Array1<std::int32_t> perm(g.n), iperm(g.n);
  // Only the status and a valid permutation pair are checked, not a particular order.
  EXPECT_EQ(zav::order::snldl_order_metis(g.n, g.xadj, g.adjncy, perm, iperm, &opt),
            OrderStatus::ok);
  EXPECT_TRUE(zav_test::is_permutation_pair(perm, iperm, g.n));
}

// Records what the bridge hands to GENMMD.
struct GenmmdCall {
  // The starting values differ from everything the tests expect, so a fake that was not called
  // cannot pass for one that was.
  std::int32_t n = 0, delta = -99, tag_limit = 0;
};
// Shared because the fake has no parameter for test state; each call overwrites the record of the
// one before.
GenmmdCall g_call;
void fake_genmmd(std::int32_t n, std::span<std::int32_t>, std::span<std::int32_t>,
                 std::span<std::int32_t> iperm, std::span<std::int32_t> perm, std::int32_t delta,
                 std::span<std::int32_t>, std::span<std::int32_t>, std::span<std::int32_t>,
                 std::span<std::int32_t>, std::int32_t tag_limit, std::int64_t& nofsub) {
  g_call = {n, delta, tag_limit};
  // A reversed order, so that the argument order shows.
  for (std::int32_t k = 0; k < n; ++k) {
    // The index k counts from 0 while the stored numbers count from 1: for n = 3, perm becomes 3,
    // 2, 1.
    perm[k] = n - k;
    iperm[n - k - 1] = k + 1;
  }
  // An arbitrary mark that the test looks for in the caller's own counter.
  nofsub = 42;
}

TEST(MmdBridge, ArgumentsOfGenmmd) {
  OrderGraph g = graph_of(3, {{1, 2}, {2, 3}});
  Array1<std::int32_t> perm(3), iperm(3);
  EXPECT_EQ(zav::order::snldl_order_mmd(3, g.xadj, g.adjncy, perm, iperm, &fake_genmmd),
            OrderStatus::ok);
  // No delta was given in this call, so the kernel must receive 0.
  EXPECT_EQ(g_call.delta, 0);
  EXPECT_EQ(g_call.tag_limit, 2147483647);
  EXPECT_EQ(zav_test::values(perm), (Perm{3, 2, 1}));
  EXPECT_EQ(zav_test::values(iperm), (Perm{3, 2, 1}));
  const std::int32_t delta = 2;
  std::int64_t nofsub = 0;
  zav::order::snldl_order_mmd(3, g.xadj, g.adjncy, perm, iperm, &fake_genmmd, &delta, &nofsub);
  EXPECT_EQ(g_call.delta, 2);
  EXPECT_EQ(nofsub, 42);
  // Without a kernel to call, the bridge must report this by status.
  EXPECT_EQ(zav::order::snldl_order_mmd(3, g.xadj, g.adjncy, perm, iperm, nullptr),
            OrderStatus::not_available);
}

TEST(MmdBridge, EightByteFormsReportThatTheyAreMissing) {
  testing::internal::CaptureStdout();
  Array1<std::int64_t> x(4, 1), a, p(3), ip(3);
  std::int64_t nofsub = 0;
  EXPECT_EQ(zav::order::snldl_order_mmd8(3, x, a, p, ip, nullptr, &nofsub),
            OrderStatus::not_available);
  EXPECT_EQ(zav::order::snldl_order_metis8(3, x, a, p, ip), OrderStatus::not_available);
  // Moves text still held in the stdio buffer to the captured stream before it is read.
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            " ERROR: GENMMD8 is not implemented yet.\n"
            " ERROR: METIS_NodeND8 is not implemented yet.\n");
  // The counter started at 0, so the 1 was written by the call even though nothing was ordered.
  EXPECT_EQ(nofsub, 1);
  // Despite the not_available status, p holds the natural order after both calls.
  EXPECT_EQ(std::vector<std::int64_t>(p.begin(), p.end()), (std::vector<std::int64_t>{1, 2, 3}));
}

}  // namespace
