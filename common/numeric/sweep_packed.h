// One step of the sweep operator on a symmetric matrix of order n held as
// its packed lower triangle by rows: element (i, j), i >= j, at position
// i(i-1)/2 + j (1-based). Sweeping every pivot 1..n once, in any order,
// turns a nonsingular symmetric matrix into its inverse in place.
//
// During a sequence of sweeps the matrix M worked on is in general not
// symmetric: the storage holds M(r, c) for r >= c, and the upper element is
// M(c, r) = M(r, c) when swept(r) == swept(c), -M(r, c) when exactly one of
// them is swept. The caller clears the flags before the first sweep.
#pragma once

#include <cstdint>
#include <span>

#include "common/memory/array1.h"

namespace zav {

// Sweeps pivot k (1 <= k <= n) of a (n(n+1)/2 elements) with the flags
// swept (n elements; swept[k-1] is set). pivot returns A(k, k) as found.
// ier: 0 swept; -1 |A(k, k)| < tol, nothing changed; -2 swept, but
// |A(k, k)| is below the single-precision value of 1e-9.
void SWEEP_PACKED(std::int32_t k, std::span<double> a, std::int32_t n, double tol,
                  std::span<std::uint8_t> swept, double& pivot, std::int32_t& ier);

// The pivot tolerance of a sweep of a matrix with units: 1e-12 of the
// pivot's diagonal before the first sweep (a conditional variance below 1e-12
// of the variance counts as singular, in any units); a zero diagonal keeps
// the bare bound.
inline double sweep_tolerance(double diagonal) {
  return diagonal != 0.0 ? 1e-12 * (diagonal < 0.0 ? -diagonal : diagonal) : 1e-12;
}

inline void SWEEP_PACKED(std::int32_t k, Array1<double>& a, std::int32_t n, double tol,
                         Array1<std::uint8_t>& swept, double& pivot, std::int32_t& ier) {
  SWEEP_PACKED(k, std::span<double>(a.data(), static_cast<std::size_t>(a.size())), n, tol,
               std::span<std::uint8_t>(swept.data(), static_cast<std::size_t>(swept.size())), pivot,
               ier);
}

}  // namespace zav
