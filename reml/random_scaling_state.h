// The random factors whose dense equations a round solves and inverts on
// the scale of their covariance matrix (see random_scaling.h).
#pragma once

#include <cstdint>
#include <vector>

namespace zav::reml {

struct ScaledFactor {
  std::int32_t k = 0;       // the random factor
  std::int32_t n = 0;       // the order of its matrix G
  std::int32_t base = 0;    // its equations are base + (level - 1) n + 1 ... + n
  std::int32_t levels = 0;  // its levels in the equations
  std::vector<double> L;    // G = L L', L lower triangular, row-major n x n
  double log_det = 0.0;     // log det G
  // On the scale of G: the sums S* = L^-1 S L^-T of the inverse's blocks
  // and of the solutions' products, packed.
  std::vector<double> inverse_sums, solution_sums;
  double l(std::int32_t i, std::int32_t j) const { return L[(i - 1) * n + (j - 1)]; }
};

struct RandomScaling {
  std::vector<ScaledFactor> factors;  // none: the round solves on the original scale
  std::vector<double> rhs;            // the right-hand sides before scaling
  std::vector<double> solutions;      // the solutions on the scale of G
  const ScaledFactor* factor(std::int32_t k) const {
    for (const ScaledFactor& f : factors)
      if (f.k == k) return &f;
    return nullptr;
  }
};

}  // namespace zav::reml
