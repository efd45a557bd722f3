// Dense relationship matrices worked out independently of ZAV1 for the
// structure tests: A by the tabular method from a pedigree in which
// parents come before their progeny, and dense inverses.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace zav_test {

using Dense = std::vector<std::vector<double>>;

// A = T D T' of animals 1..n in order, parents (0 = unknown) numbered
// before the animal, by the tabular method. D holds the Mendelian-sampling
// variances: with inbreeding those of the parents' inbreeding, without it
// 1/2, 3/4 or 1 by the number of known parents.
inline Dense relationship_A(const std::vector<std::pair<int, int>>& parents, bool inbreeding = true) {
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
    const double m = s > 0 && d > 0 ? 0.5 - 0.25 * (fs + fd) : s > 0 ? 0.75 - 0.25 * fs : d > 0 ? 0.75 - 0.25 * fd : 1.0;
    const double ss = s > 0 ? A[s][s] : 0.0, dd = d > 0 ? A[d][d] : 0.0, sd = s > 0 && d > 0 ? A[s][d] : 0.0;
    A[i][i] = m + 0.25 * (ss + dd + 2.0 * sd);
  }
  return A;
}

inline Dense tabular_A(const std::vector<std::pair<int, int>>& parents) { return relationship_A(parents, true); }

// Inverse of a symmetric positive definite matrix held 1-based (row and
// column 0 unused), by Gauss-Jordan elimination.
inline Dense dense_inverse(Dense a) {
  const std::size_t n = a.size() - 1;
  Dense inv(n + 1, std::vector<double>(n + 1, 0.0));
  for (std::size_t i = 1; i <= n; ++i) inv[i][i] = 1.0;
  for (std::size_t c = 1; c <= n; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r <= n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    std::swap(a[c], a[piv]);
    std::swap(inv[c], inv[piv]);
    const double p = a[c][c];
    for (std::size_t j = 1; j <= n; ++j) {
      a[c][j] /= p;
      inv[c][j] /= p;
    }
    for (std::size_t r = 1; r <= n; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      if (f == 0.0) continue;
      for (std::size_t j = 1; j <= n; ++j) {
        a[r][j] -= f * a[c][j];
        inv[r][j] -= f * inv[c][j];
      }
    }
  }
  return inv;
}

}  // namespace zav_test
