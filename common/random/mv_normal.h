// One multivariate normal deviate and the Kronecker product used to build the
// covariance matrix of the restricted residual sampler's draw.
#pragma once

#include <cstdint>

#include "common/dense/matrix_ref.h"
#include "common/memory/array1.h"
#include "common/random/combined_generator.h"

namespace zav::random {

// x = mean + L z: z(1..n) are n STDNOR deviates (widened) drawn before sigma
// is looked at, L = SYM_CHOL_FD(sigma) with zero rows and columns at pivots
// below 1e-15 (such components equal their means). n = size of mean (any
// strided view); sigma (any view) must have order n. A sigma that is not
// positive semidefinite stops the run in the factorisation.
Array1<double> GEN_MV_NORMAL(CombinedGenerator& gen, dense::VecRef<const double> mean,
                             dense::MatRef<const double> sigma);

// c (order na nb) = b (x) a: block (ib, jb) of na x na elements is
// b(ib, jb) a. Nothing is done when na < 1 or nb < 1.
void KRON_PRODUCT(dense::MatRef<double> c, std::int32_t na, std::int32_t nb,
                  dense::MatRef<const double> a, dense::MatRef<const double> b);

}  // namespace zav::random
