// The column index of the sparse inverse against the values put into the
// store: upper-triangle rows and whole symmetric rows (as SPFAC's
// speed-optimised inverse leaves them), an element stored twice in a row, and
// pairs outside the pattern or the equations.
#include "reml/inverse_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

using zav::mme::MmeStore;
using zav::reml::InverseColumns;

// Rows of (column, value) in stored order, into the compressed rows.
MmeStore store_of(const std::vector<std::vector<std::pair<int, double>>>& rows) {
  MmeStore s;
  s.neq = static_cast<std::int32_t>(rows.size());
  s.ifirst.assign(s.neq + 1, 1);
  std::int64_t count = 0;
  for (const auto& r : rows) count += static_cast<std::int64_t>(r.size());
  s.ivcol.assign(count, 0);
  s.zhz.assign(count, 0.0);
  std::int32_t k = 1;
  for (std::int32_t i = 1; i <= s.neq; ++i) {
    s.ifirst(i) = k;
    for (const auto& [c, v] : rows[static_cast<std::size_t>(i - 1)]) {
      s.ivcol(k) = c;
      s.zhz(k++) = v;
    }
  }
  s.ifirst(s.neq + 1) = k;
  return s;
}

TEST(InverseColumns, GivesTheStoredElementOfEitherOrder) {
  // Element (i, j), i <= j, of a 5 x 5 pattern: 10 i + j; row 2 stores
  // column 4 twice, the first with 24, the second with -1.
  const std::vector<std::vector<std::pair<int, double>>> upper = {{{1, 11}, {3, 13}, {5, 15}},
                                                                  {{2, 22}, {4, 24}, {4, -1}},
                                                                  {{3, 33}, {5, 35}},
                                                                  {{4, 44}},
                                                                  {{5, 55}}};
  std::vector<std::vector<std::pair<int, double>>> whole = upper;
  for (std::size_t i = 0; i < upper.size(); ++i)
    for (const auto& [c, v] : upper[i])
      if (c - 1 != static_cast<int>(i) && v > 0)
        whole[static_cast<std::size_t>(c - 1)].push_back({static_cast<int>(i) + 1, v});
  for (auto& r : whole)  // ascending columns, a pair stored twice in its order
    std::stable_sort(r.begin(), r.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<std::pair<int, int>, double> want;
  for (std::size_t i = 0; i < upper.size(); ++i)
    for (const auto& [c, v] : upper[i])
      want.emplace(std::make_pair(static_cast<int>(i) + 1, c), v);  // keeps the first of a pair
  for (const auto& rows : {upper, whole}) {
    const MmeStore s = store_of(rows);
    const InverseColumns cols(s);
    for (int x = 0; x <= 6; ++x)
      for (int y = 0; y <= 6; ++y) {
        const auto it = want.find({std::min(x, y), std::max(x, y)});
        EXPECT_EQ(cols.element(x, y), it == want.end() ? 0.0 : it->second) << x << "," << y;
      }
  }
}

}  // namespace
