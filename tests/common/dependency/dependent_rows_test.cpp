// The check of equations taken as dependent, on hand-made systems whose
// solutions without the zeroed equation are worked out here: a true
// dependency, whose row holds; and a herd of 40 animals with one record
// each at a residual variance 1e-13 of the genetic one, whose pivot stands
// 1e-13 below its diagonal: its row's backward error (5e-14) lies within
// the bound, but the solutions without it are wrong by their own size, and
// its residual against them says so, in any units.
#include "common/dependency/dependent_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A symmetric system in compressed upper-triangle rows (1-based).
struct System {
  std::int32_t n = 0;
  std::vector<std::int32_t> ia{1}, ja;
  std::vector<double> a, x, b;
  void add_row(const std::vector<std::pair<std::int32_t, double>>& upper) {
    for (const auto& [j, v] : upper) {
      ja.push_back(j);
      a.push_back(v);
    }
    ia.push_back(static_cast<std::int32_t>(ja.size()) + 1);
    ++n;
  }
  zav::dense::UnsatisfiedRows check(const std::vector<std::int32_t>& zeroed) const {
    return zav::dense::unsatisfied_rows(n, ia, ja, a, x, b, zeroed);
  }
};

// Row 1 is the sum of rows 2 and 3; b = A (0, 1, 2).
System true_dependency() {
  System s;
  s.add_row({{1, 2.0}, {2, 1.0}, {3, 1.0}});
  s.add_row({{2, 1.0}});
  s.add_row({{3, 1.0}});
  s.b = {3.0, 1.0, 2.0};
  s.x = {0.0, 1.0, 2.0};
  return s;
}

// Equation 1 a herd, 2..41 its animals with one record each, y_i in units
// of c: herd row 40/R, 1/R to each animal; animal rows 1/R + 1/G. Without
// the herd each animal's solution is y_i / (1 + R/G).
System one_record_herd(double c) {
  const double R = c * c, G = 1e13 * c * c;
  const int m = 40;
  System s;
  std::vector<std::pair<std::int32_t, double>> herd{{1, m / R}};
  for (int i = 0; i < m; ++i) herd.push_back({i + 2, 1.0 / R});
  s.add_row(herd);
  s.x.push_back(0.0);
  double sum = 0.0;
  std::vector<double> y;
  for (int i = 0; i < m; ++i) {
    y.push_back(c * (1.0 + 0.01 * i));
    sum += y.back();
    s.add_row({{i + 2, 1.0 / R + 1.0 / G}});
    s.x.push_back(y.back() / (1.0 + R / G));
  }
  s.b.push_back(sum / R);
  for (const double v : y) s.b.push_back(v / R);
  return s;
}

TEST(DependentRows, ATrueDependencyHoldsANearOneIsNamedInAnyUnits) {
  const System dep = true_dependency();
  EXPECT_TRUE(dep.check({1}).rows.empty());
  for (const double c : {1.0, 1e-5, 1e7}) {
    SCOPED_TRACE("units " + std::to_string(c));
    const System herd = one_record_herd(c);
    const zav::dense::UnsatisfiedRows failed = herd.check({1});
    ASSERT_EQ(failed.rows, std::vector<std::int32_t>{1});
    // Far above the bound, on the solutions' scale (sqrt(40) 1e-13).
    EXPECT_GT(failed.worst, 3e-13);
    // An animal's row, solved, holds.
    EXPECT_TRUE(herd.check({2}).rows.empty());
  }
}

}  // namespace
