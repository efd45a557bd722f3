// Graphs in which a few variables have very long element lists (rows
// adjacent to nearly everything, stars, herds under a covariable): the
// orderings must give exactly the permutations recorded for them, whatever
// the threshold from which a list is kept in summary form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sparse/order/amd.h"
#include "sparse/order/amf.h"
#include "sparse/order/qamd.h"
#include "tests/sparse/order/ordering_graphs.h"

namespace {

using zav::Array1;
using zav::order::KernelLimits;
using zav::order::KernelStatus;
using zav::order::OrderStatus;
using zav_test::graph_of;
using zav_test::OrderGraph;
using Edges = std::vector<std::pair<int, int>>;

// Each pair once (a pair listed twice would be a malformed graph), in a
// random order.
Edges once_each_shuffled(Edges e, std::mt19937& rng) {
  for (auto& [i, j] : e)
    if (i > j) std::swap(i, j);
  std::sort(e.begin(), e.end());
  e.erase(std::unique(e.begin(), e.end()), e.end());
  std::shuffle(e.begin(), e.end(), rng);
  return e;
}

// Rows 1..dense joined to every other row with probability cover, the rest a
// sparse random graph.
Edges dense_rows(int n, int dense, double cover, double p, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Edges e;
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) {
      if (i <= dense ? u(rng) < cover : u(rng) < p) e.emplace_back(i, j);
    }
  return e;
}

// A mixed model in small: row 1 a covariable joined to all, rows 2..herds+1
// herds, the rest animals each in one herd, with a sire and a dam among the
// earlier animals and now and then a second covariable.
Edges herds(int n, int herds, int covariables, unsigned seed) {
  std::mt19937 rng(seed);
  Edges e;
  const int first = covariables + herds + 1;
  for (int c = 1; c <= covariables; ++c)
    for (int j = c + 1; j <= n; ++j) e.emplace_back(c, j);
  for (int a = first; a <= n; ++a) {
    const int h = covariables + 1 + static_cast<int>(rng() % static_cast<unsigned>(herds));
    e.emplace_back(h, a);
    if (a > first + 3 && rng() % 4 != 0) {
      const int span = a - first;
      const int s = first + static_cast<int>(rng() % static_cast<unsigned>(span));
      const int d = first + static_cast<int>(rng() % static_cast<unsigned>(span));
      e.emplace_back(s, a);
      if (d != s) {
        e.emplace_back(d, a);
        e.emplace_back(std::min(s, d), std::max(s, d));
      }
    }
  }
  return once_each_shuffled(std::move(e), rng);
}

Edges star(int n, int centre) {
  Edges e;
  for (int j = 1; j <= n; ++j)
    if (j != centre) e.emplace_back(centre, j);
  return e;
}

// Two copies of a graph side by side, the second renumbered after the first.
Edges beside(int n1, const Edges& a, const Edges& b) {
  Edges e = a;
  for (auto [i, j] : b) e.emplace_back(i + n1, j + n1);
  return e;
}

struct Case {
  std::string name;
  int n;
  Edges edges;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"n=1", 1, {}});
  c.push_back({"empty", 7, {}});
  c.push_back({"star", 40, star(40, 1)});
  c.push_back({"star, centre last", 60, star(60, 60)});
  c.push_back({"one dense row", 200, dense_rows(200, 1, 1.0, 0.02, 11)});
  c.push_back({"three dense rows", 300, dense_rows(300, 3, 0.9, 0.01, 12)});
  c.push_back({"five partial rows", 250, dense_rows(250, 5, 0.6, 0.015, 13)});
  c.push_back({"dense rows, sparse rest", 400, dense_rows(400, 2, 0.95, 0.004, 14)});
  c.push_back({"herds", 400, herds(400, 12, 1, 15)});
  c.push_back({"herds, two covariables", 500, herds(500, 20, 2, 16)});
  c.push_back({"herds, three covariables", 600, herds(600, 7, 3, 17)});
  c.push_back({"many herds", 800, herds(800, 90, 1, 18)});
  c.push_back(
      {"components", 500, beside(250, herds(250, 9, 1, 19), dense_rows(250, 2, 0.8, 0.02, 20))});
  c.push_back({"components and isolated", 330,
               beside(300, dense_rows(300, 4, 0.7, 0.01, 21), Edges{{1, 2}, {2, 3}})});
  c.push_back({"random with hubs", 350, zav_test::random_edges(350, 0.01, 4, 22)});
  return c;
}

enum class Method { amd, qamd, amf };

std::uint64_t hash_of(const Array1<std::int32_t>& perm) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::int32_t v : perm) {
    h ^= static_cast<std::uint64_t>(v);
    h *= 1099511628211ull;
  }
  return h;
}

std::uint64_t ordered_hash(Method m, OrderGraph g, const KernelLimits& lim) {
  Array1<std::int32_t> perm(g.n), iperm(g.n);
  OrderStatus st = OrderStatus::ok;
  if (m == Method::amd) st = zav::order::snldl_order_amd(g.n, g.xadj, g.adjncy, perm, iperm, lim);
  if (m == Method::qamd) st = zav::order::snldl_order_qamd(g.n, g.xadj, g.adjncy, perm, iperm, lim);
  if (m == Method::amf) st = zav::order::snldl_order_amf(g.n, g.xadj, g.adjncy, perm, iperm, lim);
  EXPECT_EQ(st, OrderStatus::ok);
  EXPECT_TRUE(zav_test::is_permutation_pair(perm, iperm, g.n));
  return hash_of(perm);
}

// The approximate minimum degree (or fill) kernel straight, with a chosen
// workspace length (the adjacency alone forces compressions) and integer
// width.
template <class Int>
std::uint64_t kernel_hash(Method method, const OrderGraph& g, std::int64_t ws_len_in,
                          const KernelLimits& lim) {
  const Int n = g.n;
  Array1<Int> node_start(n), node_len(n), sv(n), ec(n), prev(n), deg(n), next(n), mark(n), score(n);
  const Int m = g.xadj(n + 1);
  Int ws_len = static_cast<Int>(std::max<std::int64_t>(ws_len_in, 1));
  Array1<Int> ws(ws_len);
  for (Int i = 1; i <= n; ++i) {
    node_start(i) = g.xadj(i);
    node_len(i) = g.xadj(i + 1) - g.xadj(i);
  }
  for (Int p = 1; p < m; ++p) ws(p) = g.adjncy(p);
  Int ws_free = m, compressions = 0;
  KernelStatus st;
  if (method == Method::amf) {
    Array1<Int> head(2 * static_cast<std::int64_t>(n) + 2, 0, 0);
    sv(1) = -1;
    st = zav::order::amf_kernel<Int>(n, 2 * n, ws_len, node_start, ws_free, node_len, ws, sv, ec,
                                     prev, compressions, deg, score, next, mark, head, lim);
  } else {
    Array1<Int> head(n);
    st = zav::order::amd_kernel<Int>(n, ws_len, node_start, ws_free, node_len, ws, sv, ec, prev,
                                     compressions, deg, head, next, mark, lim);
  }
  EXPECT_EQ(st, KernelStatus::ok);
  Array1<std::int32_t> perm(g.n);
  for (std::int32_t k = 1; k <= g.n; ++k) perm(k) = static_cast<std::int32_t>(prev(k));
  return hash_of(perm);
}

struct Recorded {
  const char* name;
  int method;
  std::uint64_t hash;
};

// Recorded from the kernel that rewalked every list in every step.
const Recorded kRecorded[] = {
    {"n=1", 0, 0x44bd2ad473ccf5e6ull},
    {"n=1", 1, 0x44bd2ad473ccf5e6ull},
    {"n=1", 2, 0x44bd2ad473ccf5e6ull},
    {"empty", 0, 0x1046ea5c0c4a2549ull},
    {"empty", 1, 0x1046ea5c0c4a2549ull},
    {"empty", 2, 0x1046ea5c0c4a2549ull},
    {"star", 0, 0xfff0794d5943b32bull},
    {"star", 1, 0xfff0794d5943b32bull},
    {"star", 2, 0x08a4264d5e345b51ull},
    {"star, centre last", 0, 0x68de7b82a0c0d533ull},
    {"star, centre last", 1, 0x68de7b82a0c0d533ull},
    {"star, centre last", 2, 0x602ad6829bd03aa5ull},
    {"one dense row", 0, 0x28c833bf5b8b3ec3ull},
    {"one dense row", 1, 0xf77d8e591b87b91full},
    {"one dense row", 2, 0x6e7addfa12f4f3b9ull},
    {"three dense rows", 0, 0x6d216584ff06bab1ull},
    {"three dense rows", 1, 0x9c225c70bd131ca3ull},
    {"three dense rows", 2, 0x52f73961799d52adull},
    {"five partial rows", 0, 0xe69c9089ce8a2278ull},
    {"five partial rows", 1, 0xc57e9a4eeff2d5b0ull},
    {"five partial rows", 2, 0xceb5b22525518c80ull},
    {"dense rows, sparse rest", 0, 0xe97d930f3a0747c1ull},
    {"dense rows, sparse rest", 1, 0x3d9f2046dc658d1dull},
    {"dense rows, sparse rest", 2, 0x1f6cd37d0f726451ull},
    {"herds", 0, 0x9efc298855748c8bull},
    {"herds", 1, 0xb46fa1697d9fc4e7ull},
    {"herds", 2, 0x7e43e931397163c5ull},
    {"herds, two covariables", 0, 0x7a071899d1b108abull},
    {"herds, two covariables", 1, 0xad3f8435e5b7dd39ull},
    {"herds, two covariables", 2, 0x02607a13520b0249ull},
    {"herds, three covariables", 0, 0xe4128893e15caa59ull},
    {"herds, three covariables", 1, 0x866a6260c7de0f6full},
    {"herds, three covariables", 2, 0xa3fe4793c471e7b5ull},
    {"many herds", 0, 0xdfac8df75951bc13ull},
    {"many herds", 1, 0x0ba196b92b08a92full},
    {"many herds", 2, 0xdff6a7f856c7aeefull},
    {"components", 0, 0xa1de3aa9d07727abull},
    {"components", 1, 0x6bc6abd080aef0cbull},
    {"components", 2, 0x199073a406af7f79ull},
    {"components and isolated", 0, 0x92bfc0d426471150ull},
    {"components and isolated", 1, 0x86d7f85756a0580cull},
    {"components and isolated", 2, 0xc82caef136dff550ull},
    {"random with hubs", 0, 0x550f4defa5742e04ull},
    {"random with hubs", 1, 0xa290bb024c9ccb60ull},
    {"random with hubs", 2, 0x8ef2bff8ebc85618ull},
};

TEST(LongLists, PermutationsAsRecorded) {
  const std::vector<Case> all = cases();
  ASSERT_EQ(std::size(kRecorded), 3 * all.size());
  std::size_t r = 0;
  for (const Case& c : all) {
    const OrderGraph g = graph_of(c.n, c.edges);
    for (Method m : {Method::amd, Method::qamd, Method::amf}) {
      const Recorded& want = kRecorded[r++];
      ASSERT_EQ(want.name, c.name);
      EXPECT_EQ(ordered_hash(m, g, {}), want.hash) << c.name << " method " << want.method;
    }
  }
}

// Every threshold from which a list is kept in summary form, with marker
// resets, compressions, a growing workspace and 8-byte integers.
TEST(LongLists, SameOrderWhateverTheThreshold) {
  const std::vector<Case> all = cases();
  std::size_t r = 0;
  for (const Case& c : all) {
    const OrderGraph g = graph_of(c.n, c.edges);
    const std::uint64_t want = kRecorded[r].hash, want_amf = kRecorded[r + 2].hash;
    r += 3;
    const std::int64_t adj = g.xadj(c.n + 1) - 1;
    for (std::int64_t t : {-1, 1, 2, 3, 5, 9, 40}) {
      const std::string what = c.name + " threshold " + std::to_string(t);
      EXPECT_EQ(ordered_hash(Method::amd, g, {.long_list = t}), want) << what;
      EXPECT_EQ(ordered_hash(Method::amf, g, {.long_list = t}), want_amf) << what << " amf";
      EXPECT_EQ(kernel_hash<std::int32_t>(Method::amd, g, adj, {.long_list = t}), want) << what;
      EXPECT_EQ(kernel_hash<std::int64_t>(Method::amd, g, adj + adj / 4,
                                          {.marker_limit = 1, .long_list = t}),
                want)
          << what;
      EXPECT_EQ(kernel_hash<std::int32_t>(Method::amf, g, adj, {.long_list = t}), want_amf)
          << what << " amf";
      EXPECT_EQ(kernel_hash<std::int64_t>(Method::amf, g, adj + adj / 4,
                                          {.marker_limit = 1, .long_list = t}),
                want_amf)
          << what << " amf";
    }
  }
}

// Seeded graphs of every shape beside the recorded ones: the summary form
// against the plain walk (a negative threshold), both on one build.
TEST(LongLists, SummaryFormMatchesThePlainWalk) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    const int n = 60 + static_cast<int>(seed * 37 % 500);
    const int shape = static_cast<int>(seed % 4);
    Edges e;
    if (shape == 0)
      e = herds(n, 1 + static_cast<int>(seed % 30), 1 + static_cast<int>(seed % 3), seed);
    if (shape == 1)
      e = dense_rows(n, 1 + static_cast<int>(seed % 6), 0.5 + 0.1 * (seed % 5), 0.01, seed);
    if (shape == 2)
      e = beside(n / 2, herds(n / 2, 5, 1, seed), star(n - n / 2, 1 + static_cast<int>(seed % 7)));
    if (shape == 3) e = zav_test::random_edges(n, 0.02, static_cast<int>(seed % 5), seed);
    const OrderGraph g = graph_of(n, e);
    for (Method m : {Method::amd, Method::amf}) {
      const std::uint64_t plain = ordered_hash(m, g, {.long_list = -1});
      for (std::int64_t t : {1, 3, 8, 30}) {
        EXPECT_EQ(ordered_hash(m, g, {.long_list = t}), plain)
            << "seed " << seed << " threshold " << t << (m == Method::amf ? " amf" : "");
      }
    }
  }
}

// The dairy-like model of ordering_graphs.h, each pair once, shuffled. More
// long lists than the summary form has slots: the longest take the slots,
// displace shorter ones and go back to plain form as their lists shrink.
Edges dairy(int n, int herd_count, int sires, unsigned seed) {
  std::mt19937 rng(seed);
  Edges e = zav_test::dairy_edges(n, herd_count, sires, rng);
  return once_each_shuffled(std::move(e), rng);
}

TEST(LongLists, ManyLongListsMatchThePlainWalk) {
  struct Shape {
    int n, herd_count, sires;
    unsigned seed;
  };
  for (const Shape& c : {Shape{4000, 120, 150, 41}, Shape{6000, 40, 300, 42}}) {
    const OrderGraph g = graph_of(c.n, dairy(c.n, c.herd_count, c.sires, c.seed));
    const std::int64_t adj = g.xadj(c.n + 1) - 1;
    for (Method m : {Method::amd, Method::amf}) {
      const std::uint64_t plain = ordered_hash(m, g, {.long_list = -1});
      for (std::int64_t t : {0, 6, 20, 60}) {
        const std::string what = std::to_string(c.n) + " rows, threshold " + std::to_string(t) +
                                 (m == Method::amf ? " amf" : "");
        EXPECT_EQ(ordered_hash(m, g, {.long_list = t}), plain) << what;
        EXPECT_EQ(
            kernel_hash<std::int64_t>(m, g, adj + adj / 4, {.marker_limit = 1, .long_list = t}),
            plain)
            << what << ", 8-byte kernel";
      }
    }
  }
}

}  // namespace

namespace {

// Larger models of the benchmark's shape, with more herds than the summary
// form has slots (so that most herd lists stay plain and long): permutations
// recorded from the kernel before its node fields were packed together, for
// the wrappers, the kernels with a workspace that forces compressions, the
// 8-byte kernels with marker resets, and the plain walk.
struct Large {
  const char* name;
  int n, herd_count, covariables;
  unsigned seed;
  std::uint64_t amd, qamd, amf;
};

const Large kLarge[] = {
    {"3000 rows, 100 herds", 3000, 100, 1, 31, 0xc10d20e8d90eedf5ull, 0xc833bf6216e2c8e3ull,
     0x42c1b1a9ee5978e9ull},
    {"6000 rows, 150 herds, two covariables", 6000, 150, 2, 32, 0x3a4f6509078b6f9full,
     0x18326b6fcd9ace1full, 0x169a9cae1c802c95ull},
    {"9000 rows, 40 herds", 9000, 40, 1, 33, 0x91c101fc2db82841ull, 0xfd3d8f50421620b3ull,
     0x2a822551ee3dee37ull},
};

TEST(LongLists, LargeModelsAsRecorded) {
  for (const Large& c : kLarge) {
    const OrderGraph g = graph_of(c.n, herds(c.n, c.herd_count, c.covariables, c.seed));
    const std::int64_t adj = g.xadj(c.n + 1) - 1;
    EXPECT_EQ(ordered_hash(Method::amd, g, {}), c.amd) << c.name;
    EXPECT_EQ(ordered_hash(Method::qamd, g, {}), c.qamd) << c.name;
    EXPECT_EQ(ordered_hash(Method::amf, g, {}), c.amf) << c.name;
    EXPECT_EQ(ordered_hash(Method::amd, g, {.long_list = -1}), c.amd) << c.name << " plain";
    EXPECT_EQ(kernel_hash<std::int32_t>(Method::amd, g, adj, {}), c.amd) << c.name;
    EXPECT_EQ(kernel_hash<std::int32_t>(Method::amf, g, adj, {}), c.amf) << c.name;
    EXPECT_EQ(kernel_hash<std::int64_t>(Method::amd, g, adj + adj / 4, {.marker_limit = 1}), c.amd)
        << c.name;
    EXPECT_EQ(kernel_hash<std::int64_t>(Method::amf, g, adj + adj / 4, {.marker_limit = 1}), c.amf)
        << c.name;
  }
}

}  // namespace
