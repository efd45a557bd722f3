// The dependency check of an AI matrix: the pivots of its copy without
// units, swept in order, are those of the checks it replaced (a copy of
// order n + 1 with a zero last row after the derivatives; a copy of order
// n after the iteration), bit for bit, and a dependency is found in any
// units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/numeric/ipos_packed.h"
#include "common/numeric/sweep_packed.h"
#include "reml/ai_dependencies.h"

namespace {

using zav::Array1;
using zav::IPOS_PACKED;

struct Matrix {
  const char* name;
  std::int32_t n;
  std::vector<double> packed;  // lower triangle by rows
  std::vector<double> scale;
  std::vector<std::uint8_t> restricted;
};

Array1<double> array(const std::vector<double>& v) {
  Array1<double> a(static_cast<std::int32_t>(v.size()), 0.0);
  for (std::size_t k = 0; k < v.size(); ++k) a(static_cast<std::int32_t>(k) + 1) = v[k];
  return a;
}

// The pivots of a sweep of the copy of order `order` >= n, element (k, l)
// times scale(k) scale(l), restricted rows unit rows.
std::vector<double> pivots(const Matrix& m, std::int32_t order) {
  Array1<double> copy(order * (order + 1) / 2, 0.0);
  for (std::int32_t k = 1; k <= m.n; ++k)
    for (std::int32_t l = 1; l <= k; ++l)
      copy(IPOS_PACKED(k, l)) =
          m.packed[static_cast<std::size_t>(IPOS_PACKED(k, l) - 1)] *
          (m.scale[static_cast<std::size_t>(k - 1)] * m.scale[static_cast<std::size_t>(l - 1)]);
  for (std::int32_t p = 1; p <= m.n; ++p) {
    if (m.restricted[static_cast<std::size_t>(p - 1)] == 0) continue;
    for (std::int32_t q = 1; q <= order; ++q) copy(IPOS_PACKED(p, q)) = p == q ? 1.0 : 0.0;
  }
  Array1<std::uint8_t> swept(order, 0);
  std::vector<double> out;
  for (std::int32_t k = 1; k <= m.n; ++k) {
    double pivot = 0.0;
    std::int32_t ier = 0;
    zav::SWEEP_PACKED(k, copy, order, 1e-12, swept, pivot, ier);
    out.push_back(pivot);
  }
  return out;
}

const Matrix kMatrices[] = {
    {"well conditioned", 3, {4.0, 1.0, 3.0, 0.5, 0.25, 2.0}, {1.0, 1.0, 1.0}, {0, 0, 0}},
    // Row 3 is the sum of rows 1 and 2 (its pivot exactly 0).
    {"dependent", 3, {1.0, 1.0, 2.0, 2.0, 3.0, 5.0}, {1.0, 1.0, 1.0}, {0, 0, 0}},
    // The same in other units, element (k, l) over u(k) u(l), the scales
    // powers of 2 near 1e-5 and 1e7 so that the scaled copy is exact.
    {"dependent, units 2^-17 and 2^23",
     3,
     {1.0 * 0x1p34, 1.0 * 0x1p-6, 2.0 * 0x1p-46, 2.0 * 0x1p-6, 3.0 * 0x1p-46, 5.0 * 0x1p-46},
     {0x1p-17, 0x1p23, 0x1p23},
     {0, 0, 0}},
    {"restricted row",
     4,
     {5.0, 0.3, 9.0, 1.0, 0.2, 4.0, 0.7, 0.1, 0.9, 3.0},
     {2.0, 0.5, 3.0, 1.5},
     {0, 1, 0, 0}},
};

TEST(AiDependencies, PivotsAsTheChecksTheyReplacedBitForBit) {
  for (const Matrix& m : kMatrices) {
    const std::vector<double> wide = pivots(m, m.n + 1), own = pivots(m, m.n);
    std::vector<std::int32_t> rows;
    for (std::int32_t k = 1; k <= m.n; ++k) {
      EXPECT_EQ(wide[static_cast<std::size_t>(k - 1)], own[static_cast<std::size_t>(k - 1)])
          << m.name << " row " << k;
      if (own[static_cast<std::size_t>(k - 1)] <= 1e-18) rows.push_back(k);
    }
    Array1<std::uint8_t> restricted(m.n, 0);
    for (std::int32_t k = 1; k <= m.n; ++k)
      restricted(k) = m.restricted[static_cast<std::size_t>(k - 1)];
    const std::vector<zav::reml::AiDependency> found =
        zav::reml::ai_dependencies(array(m.packed), m.n, array(m.scale), restricted);
    ASSERT_EQ(found.size(), rows.size()) << m.name;
    for (std::size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].row, rows[k]) << m.name;
      EXPECT_EQ(found[k].pivot, own[static_cast<std::size_t>(rows[k] - 1)]) << m.name;
    }
  }
}

TEST(AiDependencies, ADependencyIsFoundInAnyUnits) {
  for (const Matrix& m : {kMatrices[1], kMatrices[2]}) {
    Array1<std::uint8_t> restricted(m.n, 0);
    const std::vector<zav::reml::AiDependency> found =
        zav::reml::ai_dependencies(array(m.packed), m.n, array(m.scale), restricted);
    ASSERT_EQ(found.size(), 1u) << m.name;
    EXPECT_EQ(found[0].row, 3) << m.name;
  }
  EXPECT_TRUE(zav::reml::ai_dependencies(array(kMatrices[0].packed), 3, array(kMatrices[0].scale),
                                         Array1<std::uint8_t>(3, 0))
                  .empty());
}

}  // namespace
