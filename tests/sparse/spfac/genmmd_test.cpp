// The minimum-degree ordering and the symbolic factorisation.
#include "sparse/spfac/genmmd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "spfac_driver.h"

namespace {

using spfac_test::Driver;
using spfac_test::Graph;
using spfac_test::graph_of;
using zav::test::Dense;
using zav::test::to_csr_upper;

struct Order {
  std::vector<std::int32_t> perm, iperm;
  std::int64_t nofsub = 0;
};

Order order(Graph g, std::int32_t tag_limit, std::int32_t delta = 0) {
  const auto n = static_cast<std::size_t>(g.n);
  Order o{std::vector<std::int32_t>(n), std::vector<std::int32_t>(n), 0};
  std::vector<std::int32_t> a(n), b(n), c(n), d(n);
  if (g.adjncy.empty()) g.adjncy.push_back(0);
  zav::spfac::GENMMD(g.n, g.xadj, g.adjncy, o.iperm, o.perm, delta, a, b, c, d, tag_limit,
                     o.nofsub);
  return o;
}

void expect_permutation_pair(const Order& o) {
  const auto n = static_cast<std::int32_t>(o.perm.size());
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t p = o.perm[static_cast<std::size_t>(k - 1)];
    ASSERT_GE(p, 1);
    ASSERT_LE(p, n);
    ASSERT_EQ(o.iperm[static_cast<std::size_t>(p - 1)], k);
  }
}

Dense tridiagonal(int n) {
  Dense m(n);
  for (int i = 0; i < n; ++i) {
    m(i, i) = 4;
    if (i + 1 < n) m.set_sym(i, i + 1, -1);
  }
  return m;
}

TEST(Genmmd, OrdersOfTheListedCases) {
  Dense diag5(5);
  for (int i = 0; i < 5; ++i) diag5(i, i) = 1;
  Order o = order(graph_of(diag5), 9999999);
  EXPECT_EQ(o.perm, (std::vector<std::int32_t>{5, 4, 3, 2, 1}));
  EXPECT_EQ(o.nofsub, 0);

  Dense one(1);
  one(0, 0) = 3;
  o = order(graph_of(one), 9999999);
  EXPECT_EQ(o.perm, std::vector<std::int32_t>{1});
  EXPECT_EQ(o.iperm, std::vector<std::int32_t>{1});
  EXPECT_EQ(o.nofsub, 0);

  Dense two(2);
  two(0, 0) = 4;
  two(1, 1) = 1;
  two.set_sym(0, 1, 2);
  o = order(graph_of(two), 9999999);
  EXPECT_EQ(o.perm, (std::vector<std::int32_t>{2, 1}));

  // A star: the centre has the largest degree and is eliminated last;
  // the leaves (degree 1) go first, the last inserted first.
  Dense star(5);
  for (int i = 0; i < 5; ++i) star(i, i) = 10;
  for (int i = 1; i < 5; ++i) star.set_sym(0, i, 1);
  o = order(graph_of(star), 9999999);
  expect_permutation_pair(o);
  EXPECT_EQ(o.perm[0], 5);
  EXPECT_EQ(o.perm[4] == 1 || o.perm[3] == 1, true);
}

// The tag arithmetic: recycling the tags early, at SPFAC's limit or at the
// largest 4-byte integer (where tag + degree would overflow a signed 32-bit
// sum) gives one and the same order.
TEST(Genmmd, TagLimitDoesNotChangeTheOrder) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const Dense m = zav::test::random_spd(80, 3, seed);
    const Order ref = order(graph_of(m), 9999999);
    expect_permutation_pair(ref);
    for (std::int32_t limit : {200, 2147483647}) {
      const Order o = order(graph_of(m), limit);
      EXPECT_EQ(o.perm, ref.perm) << "seed " << seed << " limit " << limit;
      EXPECT_EQ(o.nofsub, ref.nofsub);
    }
    for (std::int32_t delta : {-1, 2})
      expect_permutation_pair(order(graph_of(m), 2147483647, delta));
  }
}

// Option 20 after option 10: a tridiagonal matrix gives N - 1 factor
// entries and at most N - 1 subscripts; every column's rows ascend and lie
// below it; the factor pattern has the fill property.
TEST(Symbolic, StructureOfTheFactor) {
  for (const Dense& m :
       {tridiagonal(9), zav::test::random_spd(60, 3, 7), spfac_test::animal_model_mme()}) {
    Driver d(to_csr_upper(m));
    d.run(10);
    d.run(20);
    const std::int32_t n = m.n;
    const auto& w = d.workspace();
    auto word = [&](std::int64_t i) { return w[static_cast<std::size_t>(i - 1)]; };
    auto colstart = [&](std::int32_t j) { return word(2 * n + j); };
    auto substart = [&](std::int32_t j) { return word(3 * n + 1 + j); };
    auto subs = [&](std::int64_t i) { return word(4 * n + 2 + i); };
    EXPECT_EQ(colstart(1), 1);
    std::vector<std::vector<std::int32_t>> rows(static_cast<std::size_t>(n) + 1);
    for (std::int32_t j = 1; j <= n; ++j) {
      ASSERT_LE(colstart(j), colstart(j + 1));
      for (std::int32_t p = colstart(j); p < colstart(j + 1); ++p) {
        const std::int32_t r = subs(substart(j) + p - colstart(j));
        ASSERT_GT(r, j);
        ASSERT_LE(r, n);
        if (!rows[static_cast<std::size_t>(j)].empty()) {
          ASSERT_GT(r, rows[static_cast<std::size_t>(j)].back());
        }
        rows[static_cast<std::size_t>(j)].push_back(r);
      }
    }
    EXPECT_EQ(d.st.nze_factor, colstart(n + 1) - 1);
    for (std::int32_t j = 1; j <= n; ++j) {
      const auto& rj = rows[static_cast<std::size_t>(j)];
      for (std::size_t a = 0; a < rj.size(); ++a)
        for (std::size_t b = a + 1; b < rj.size(); ++b) {
          const auto& rk = rows[static_cast<std::size_t>(rj[a])];
          EXPECT_TRUE(std::binary_search(rk.begin(), rk.end(), rj[b])) << "fill property";
        }
    }
    if (m.n == 9) {
      EXPECT_EQ(d.st.nze_factor, 8);
      EXPECT_LE(d.st.n_subs, 8);
    }
  }
}

TEST(Symbolic, DiagonalMatrixHasAnEmptyGraphAndFactor) {
  Dense m(4);
  for (int i = 0; i < 4; ++i) m(i, i) = i + 1.0;
  Driver d(to_csr_upper(m));
  d.factorise();
  EXPECT_EQ(d.st.nze_factor, 0);
  EXPECT_EQ(d.x.rank, 4);
}

// The final numbering against the rule worked out by brute force: random
// groups, each a representative with a number and absorbed vertices whose
// chains (through other absorbed vertices of the group) end at it; the
// representative keeps its number and the absorbed vertices, ascending,
// take the next ones.
TEST(GenmmdPhases, NumberingOfRepresentativesAndAbsorbedVertices) {
  std::mt19937 gen(7);
  for (int round = 0; round < 40; ++round) {
    const std::int32_t n = 1 + static_cast<std::int32_t>(gen() % 30);
    std::vector<std::int32_t> vertices(static_cast<std::size_t>(n));
    for (std::int32_t v = 1; v <= n; ++v) vertices[static_cast<std::size_t>(v - 1)] = v;
    std::shuffle(vertices.begin(), vertices.end(), gen);
    std::vector<std::int32_t> iperm(vertices.size()), perm(vertices.size()), size(vertices.size());
    std::vector<std::int32_t> expected(vertices.size());
    std::int32_t number = 1;
    for (std::size_t at = 0; at < vertices.size();) {
      const std::size_t count = std::min<std::size_t>(1 + gen() % 4, vertices.size() - at);
      std::vector<std::int32_t> group(vertices.begin() + static_cast<std::ptrdiff_t>(at),
                                      vertices.begin() + static_cast<std::ptrdiff_t>(at + count));
      const std::int32_t root = group[0];
      iperm[static_cast<std::size_t>(root - 1)] = -number;
      size[static_cast<std::size_t>(root - 1)] = static_cast<std::int32_t>(count);
      for (std::size_t k = 1; k < count; ++k) {  // each absorbed into an earlier one
        iperm[static_cast<std::size_t>(group[k] - 1)] = -group[gen() % k];
        size[static_cast<std::size_t>(group[k] - 1)] = 0;
      }
      expected[static_cast<std::size_t>(root - 1)] = number;
      std::sort(group.begin() + 1, group.end());
      for (std::size_t k = 1; k < count; ++k)
        expected[static_cast<std::size_t>(group[k] - 1)] = number + static_cast<std::int32_t>(k);
      number += static_cast<std::int32_t>(count);
      at += count;
    }
    auto ints = [](std::vector<std::int32_t>& v) {
      return zav::spfac::Ints1(v.data(), static_cast<std::int64_t>(v.size()));
    };
    zav::spfac::GENMMD_NUMBER(n, ints(iperm), ints(perm), ints(size));
    EXPECT_EQ(iperm, expected);
    for (std::int32_t v = 1; v <= n; ++v)
      EXPECT_EQ(perm[static_cast<std::size_t>(expected[static_cast<std::size_t>(v - 1)] - 1)], v);
  }
}

// The phases run one by one give GENMMD's order, and after every degree
// update each vertex in a degree list stands in the list of its external
// degree + 1, found by brute force: the total size of the other
// supervariables it reaches in the original graph through eliminated
// vertices. Every list is settled after each update (earlier than the
// stages settle it), which must not change the order.
TEST(GenmmdPhases, PhasesGiveTheOrderAndTheExternalDegrees) {
  using zav::spfac::GenmmdWork;
  using zav::spfac::Ints1;
  Dense hub = zav::test::random_spd(150, 2, 31);
  for (int j = 1; j < 110; ++j) hub.set_sym(0, j, 0.01);  // one vertex with a long list
  for (const Dense& m : {zav::test::random_spd(60, 3, 32), hub, tridiagonal(12)}) {
    for (std::int32_t delta : {0, -1, 2}) {
      SCOPED_TRACE(testing::Message() << "n " << m.n << " delta " << delta);
      const Graph original = graph_of(m);
      const Order reference = order(original, 9999999, delta);
      Graph g = original;
      const std::int32_t n = g.n;
      const auto un = static_cast<std::size_t>(n);
      std::vector<std::int32_t> iperm(un), perm(un), head(un), size(un), link(un), marker(un);
      auto ints = [](std::vector<std::int32_t>& v) {
        return Ints1(v.data(), static_cast<std::int64_t>(v.size()));
      };
      GenmmdWork w;
      zav::spfac::GENMMD_INIT(w, n, ints(g.xadj), ints(g.adjncy), ints(head), ints(link), 9999999);
      // The representative of v (v itself unless merged) and whether it is eliminated.
      auto root = [&](std::int32_t v) {
        while (w.sv_size(v) == 0) v = -w.forward(v);
        return v;
      };
      auto eliminated = [&](std::int32_t v) { return w.forward(root(v)) < 0; };
      auto check_degrees = [&] {
        for (std::int32_t d = 1; d <= n; ++d) {
          w.settle(d);
          for (std::int32_t v = w.list_head(d); v > 0; v = w.forward(v)) {
            ASSERT_GT(w.sv_size(v), 0);
            std::vector<char> seen(un + 1, 0), counted(un + 1, 0);
            std::vector<std::int32_t> stack;
            for (std::int32_t u = 1; u <= n; ++u)
              if (root(u) == v && !eliminated(u)) {
                stack.push_back(u);
                seen[static_cast<std::size_t>(u)] = 1;
              }
            std::int64_t degree = 0;
            while (!stack.empty()) {
              const std::int32_t x = stack.back();
              stack.pop_back();
              for (std::int32_t p = original.xadj[static_cast<std::size_t>(x - 1)];
                   p < original.xadj[static_cast<std::size_t>(x)]; ++p) {
                const std::int32_t y = original.adjncy[static_cast<std::size_t>(p - 1)];
                if (seen[static_cast<std::size_t>(y)]) continue;
                seen[static_cast<std::size_t>(y)] = 1;
                if (eliminated(y)) {
                  stack.push_back(y);
                } else if (const std::int32_t r = root(y);
                           r != v && !counted[static_cast<std::size_t>(r)]) {
                  counted[static_cast<std::size_t>(r)] = 1;
                  degree += w.sv_size(r);
                }
              }
            }
            EXPECT_EQ(std::min<std::int64_t>(degree + 1, n), d) << "vertex " << v;
          }
        }
      };
      check_degrees();
      const std::int64_t nofsub =
          zav::spfac::GENMMD_STAGES(w, n, delta, ints(link), [&] { check_degrees(); });
      w.copy_out(ints(iperm), ints(size), ints(marker));
      zav::spfac::GENMMD_NUMBER(n, ints(iperm), ints(perm), ints(size));
      EXPECT_EQ(perm, reference.perm);
      EXPECT_EQ(iperm, reference.iperm);
      EXPECT_EQ(nofsub, reference.nofsub);
    }
  }
}

}  // namespace
