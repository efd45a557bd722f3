// Symmetric eigen-decomposition through LA_SYEV and the eigenvalue bending
// built on it. Only the upper triangle (with the diagonal) of the argument
// reaches the driver, so a matrix whose triangles differ is decomposed as the
// symmetric matrix of its upper triangle. No failure of the driver is
// reported (see LA_SYEV).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/dense/matrix_ref.h"
#include "common/memory/array1.h"

namespace zav::dense {

// Eigenvalues (ascending) into w and unit eigenvectors into the columns of v,
// computed in double precision. A is n x n (n = rows), w has n elements, v is
// n x n; A is not changed. Signs of the eigenvectors are the driver's.
void SYM_EIGEN(MatRef<const float> a, VecRef<float> w, MatRef<float> v);

// Double-precision twin used by SYM_BEND: w and v are resized to n and n x n.
void SYM_EIGEN_D(MatRef<const double> a, Array1<double>& w, Array2<double>& v);

// Bending of a symmetric matrix A (in place, n = rows). Rows and columns that
// are entirely zero are set aside (and stay zero). If the smallest eigenvalue
// of the rest is below r, every eigenvalue w with w / wmax < r is raised to
// r * wmax, text (when given) is written as one list-directed line, flag
// (when given) is set to -1, and A is rebuilt as V diag(w) V^T; otherwise A is
// left bit for bit as it was and flag is 0.
void SYM_BEND(MatRef<double> a, std::optional<std::string_view> text, double r,
              std::int32_t* flag = nullptr);

}  // namespace zav::dense
