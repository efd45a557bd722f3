// Whole-array forms of the LAPACK and BLAS routines of the dense REML
// solver, on square column-major arrays (Array2, 1-based) and the lower
// or upper triangle named by uplo. Each returns LAPACK's info: 0 success,
// < 0 an illegal argument, > 0 the routine's numerical failure. Order 0
// returns 0 and touches nothing.
//
// Adapter: the in-core solver keeps the same forms in solve/dense; they
// belong in common/dense once that folder takes them.
#pragma once

#include <cstdint>

#include "common/array1.h"

namespace zav::reml::la {

std::int32_t POTRF(Array2<double>& a, char uplo);
std::int32_t POTRS(const Array2<double>& a, Array2<double>& b, char uplo);
std::int32_t POTRI(Array2<double>& a, char uplo);
std::int32_t SYTRF(Array2<double>& a, char uplo, Array1<std::int32_t>& ipiv);
std::int32_t SYTRS(const Array2<double>& a, Array2<double>& b, const Array1<std::int32_t>& ipiv, char uplo);
std::int32_t SYTRI(Array2<double>& a, const Array1<std::int32_t>& ipiv, char uplo);
// y = A x with the symmetric A held in triangle uplo (DSYMM, one column).
void SYMM(const Array2<double>& a, char uplo, const double* x, double* y);

}  // namespace zav::reml::la
