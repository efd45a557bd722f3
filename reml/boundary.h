// The note of a run whose estimates lie at or near the boundary of the
// parameter space: a (co)variance matrix with a correlation within
// kNearOne of +-1, a matrix that is nearly singular, a variance that is a
// small part of the others of its trait, or a variance locked at 1e-10. There the REML optimum
// may be a singular matrix, which the AI-REML steps cannot reach; the EM
// methods approach it.
#pragma once

#include <cstdint>
#include <functional>

#include "reml/zavai_state.h"

namespace zav::reml {

inline constexpr double kNearOne = 1e-3;
// A matrix of three or more rows whose correlation form has its smallest
// eigenvalue below this times its largest, or a variance below this times
// the largest variance of its trait, is noted too.
inline constexpr double kSmallEigenvalue = 1e-4;

// A random-effect matrix of two or more rows whose correlation form has
// its smallest eigenvalue below kSmallEigenvalue times its largest.
bool random_matrix_near_singular(const ZavaiState& st);

// The smallest and the largest eigenvalue of the correlation form of the
// n x n matrix m(i, j) (unit-free); false when a variance is not positive.
bool correlation_eigenvalues(std::int32_t n,
                             const std::function<double(std::int32_t, std::int32_t)>& m,
                             double& smallest, double& largest);

// Lists each such correlation and variance and the note; returns 1 when
// it wrote the note, else 0.
std::int32_t BOUNDARY_NOTE(ZavaiState& st);

}  // namespace zav::reml
