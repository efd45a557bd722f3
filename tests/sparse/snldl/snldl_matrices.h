// Matrices in the IAJA form (one triangle with its diagonal, row starts
// from 1) for the supernodal solver's tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "common/memory/array1.h"

namespace zav_test {

struct Iaja {
  std::int32_t n = 0;
  zav::Array1<std::int32_t> ia, ja;
  zav::Array1<double> a;
};

// Upper triangle of a symmetric pattern given as a dense 0/1 table
// (pattern[i][j], 0-based), diagonal always stored, values unused (1).
inline Iaja iaja_of(const std::vector<std::vector<char>>& pattern) {
  Iaja m;
  m.n = static_cast<std::int32_t>(pattern.size());
  std::vector<std::int32_t> cols;
  m.ia.assign(m.n + 1);
  m.ia(1) = 1;
  for (int i = 0; i < m.n; ++i) {
    for (int j = i; j < m.n; ++j)
      if (j == i || pattern[i][j] || pattern[j][i]) cols.push_back(j + 1);
    m.ia(i + 2) = static_cast<std::int32_t>(cols.size()) + 1;
  }
  m.ja.assign(static_cast<std::int64_t>(cols.size()));
  for (std::size_t k = 0; k < cols.size(); ++k) m.ja(static_cast<std::int64_t>(k) + 1) = cols[k];
  m.a.assign(static_cast<std::int64_t>(cols.size()), 1.0);
  return m;
}

inline std::vector<std::vector<char>> empty_pattern(int n) {
  return std::vector<std::vector<char>>(n, std::vector<char>(n, 0));
}

inline Iaja diagonal_matrix(int n) {
  return iaja_of(empty_pattern(n));
}

inline Iaja tridiagonal_matrix(int n) {
  auto p = empty_pattern(n);
  for (int i = 0; i + 1 < n; ++i) p[i][i + 1] = 1;
  return iaja_of(p);
}

inline Iaja dense_matrix(int n) {
  auto p = empty_pattern(n);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) p[i][j] = 1;
  return iaja_of(p);
}

inline std::vector<std::vector<char>> random_pattern(int n, double density, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto p = empty_pattern(n);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (u(rng) < density) p[i][j] = p[j][i] = 1;
  return p;
}

}  // namespace zav_test
