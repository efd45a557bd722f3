// Dense relationship matrices worked out independently of ZAV1 for the
// structure tests: A by the tabular method from a pedigree in which
// parents come before their progeny, and dense inverses.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "support/dense_reference.h"

namespace zav_test {

using Dense = std::vector<std::vector<double>>;

// A = T D T' of animals 1..n in order, parents (0 = unknown) numbered
// before the animal, by the tabular method. D holds the Mendelian-sampling
// variances: with inbreeding those of the parents' inbreeding, without it
// 1/2, 3/4 or 1 by the number of known parents.
inline Dense relationship_A(const std::vector<std::pair<int, int>>& parents,
                            bool inbreeding = true) {
  const std::size_t n = parents.size();
  Dense A(n + 1, std::vector<double>(n + 1, 0.0));
  for (std::size_t i = 1; i <= n; ++i) {
    const auto [s, d] = parents[i - 1];
    for (std::size_t j = 1; j < i; ++j) {
      const double v = 0.5 * ((s > 0 ? A[j][s] : 0.0) + (d > 0 ? A[j][d] : 0.0));
      A[i][j] = A[j][i] = v;
    }
    const double fs = s > 0 && inbreeding ? A[s][s] - 1.0 : 0.0;
    const double fd = d > 0 && inbreeding ? A[d][d] - 1.0 : 0.0;
    const double m = s > 0 && d > 0 ? 0.5 - 0.25 * (fs + fd)
                     : s > 0        ? 0.75 - 0.25 * fs
                     : d > 0        ? 0.75 - 0.25 * fd
                                    : 1.0;
    const double ss = s > 0 ? A[s][s] : 0.0, dd = d > 0 ? A[d][d] : 0.0,
                 sd = s > 0 && d > 0 ? A[s][d] : 0.0;
    A[i][i] = m + 0.25 * (ss + dd + 2.0 * sd);
  }
  return A;
}

inline Dense tabular_A(const std::vector<std::pair<int, int>>& parents) {
  return relationship_A(parents, true);
}

// Inverse of a symmetric positive definite matrix held 1-based (row and
// column 0 unused).
inline Dense dense_inverse(const Dense& a) {
  return zav::test::dense_inverse(a);
}

}  // namespace zav_test
