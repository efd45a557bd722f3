// The symbolic factorisation on the run's threads (orders large enough for
// that) gives the one-thread analysis: the permutation, the supernodes, the
// row lists, the storage starts and the counts.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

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

// The upper triangle of the given rows (0-based columns, each >= its row;
// a column listed twice is stored twice).
Iaja iaja_of_rows(const std::vector<Ints>& rows) {
  Iaja m;
  m.n = static_cast<std::int32_t>(rows.size());
  m.ia.assign(m.n + 1);
  m.ia(1) = 1;
  Ints cols;
  for (std::int32_t i = 0; i < m.n; ++i) {
    for (const std::int32_t j : rows[static_cast<std::size_t>(i)]) cols.push_back(j + 1);
    m.ia(i + 2) = static_cast<std::int32_t>(cols.size()) + 1;
  }
  m.ja.assign(static_cast<std::int64_t>(cols.size()));
  std::copy(cols.begin(), cols.end(), m.ja.begin());
  m.a.assign(static_cast<std::int64_t>(cols.size()), 1.0);
  return m;
}

// A 7-point grid of g^3 equations.
Iaja grid(int g) {
  std::vector<Ints> rows(static_cast<std::size_t>(g) * g * g);
  const auto at = [g](int x, int y, int z) { return (z * g + y) * g + x; };
  for (int z = 0; z < g; ++z)
    for (int y = 0; y < g; ++y)
      for (int x = 0; x < g; ++x) {
        Ints& r = rows[static_cast<std::size_t>(at(x, y, z))];
        r.push_back(at(x, y, z));
        if (x + 1 < g) r.push_back(at(x + 1, y, z));
        if (y + 1 < g) r.push_back(at(x, y + 1, z));
        if (z + 1 < g) r.push_back(at(x, y, z + 1));
      }
  return iaja_of_rows(rows);
}

// An animal model's pattern: `herds` herd equations first, then animals,
// each in a herd and with up to two parents among the animals before it
// (animal, sire and dam coupled with one another); some positions stored
// twice.
Iaja animal_model(int herds, int animals, unsigned seed) {
  std::uint64_t x = seed;
  const auto next = [&x](int m) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((x >> 33) % static_cast<std::uint64_t>(m));
  };
  const int n = herds + animals;
  std::vector<Ints> rows(static_cast<std::size_t>(n));
  const auto couple = [&rows](int i, int j) {
    rows[static_cast<std::size_t>(std::min(i, j))].push_back(std::max(i, j));
  };
  for (int i = 0; i < n; ++i) rows[static_cast<std::size_t>(i)].push_back(i);
  for (int a = 0; a < animals; ++a) {
    const int i = herds + a;
    couple(i, next(herds));
    if (a < 50) continue;  // a founder
    const int sire = herds + next(a), dam = herds + next(a);
    couple(i, sire);
    if (dam != sire) {
      couple(i, dam);
      couple(sire, dam);
    }
    if (a % 97 == 0) couple(i, sire);  // stored twice
  }
  for (Ints& r : rows) std::sort(r.begin() + 1, r.end());
  return iaja_of_rows(rows);
}

struct Analysis {
  Ints perm, iperm, xsuper, snode, xlindx, lindx, xlnz, counts;
  bool operator==(const Analysis&) const = default;
};

Ints values(const Array1<std::int32_t>& a) {
  return {a.begin(), a.end()};
}

Analysis analysed(const Iaja& m, std::int32_t method_code, int threads) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  PackageState s;
  snldl_init(s);
  snldl_set_ipar(s, ip::kSplitWidth, 16, nullptr);
  std::int32_t status = -1;
  SNLDL_ORDER(s, m.n, m.ia, m.ja, method_code, status);
  EXPECT_EQ(status, 0);
  SNLDL_SYMFAC(s, m.n, m.ia, m.ja, status);
  EXPECT_EQ(status, 0);
  omp_set_num_threads(before);
  Analysis a{values(s.perm),   values(s.iperm), values(s.xsuper), values(s.snode),
             values(s.xlindx), values(s.lindx), values(s.xlnz),   {}};
  for (int k = ip::kNsuper; k <= ip::kMaxColCount; ++k) a.counts.push_back(s.ipar(k));
  return a;
}

TEST(SnldlSymbolicThreads, GiveTheOneThreadAnalysis) {
  struct Case {
    const char* name;
    Iaja m;
  };
  const Case cases[] = {{"grid", grid(30)}, {"animal model", animal_model(300, 30000, 5)}};
  for (const Case& c : cases) {
    for (const std::int32_t method_code : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.name << ", ordering " << method_code);
      const Analysis one = analysed(c.m, method_code, 1);
      for (const int threads : {2, 4, 7}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(analysed(c.m, method_code, threads) == one);
      }
    }
  }
}

}  // namespace
