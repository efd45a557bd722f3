// A random positive definite matrix whose components, taken in order, each
// have variance 1 conditional on all earlier ones (the fixed-variance
// liability traits of a residual group).
#pragma once

#include <cstdint>

#include "common/dense/matrix_ref.h"
#include "common/random/combined_generator.h"

namespace zav::random {

// out (n x n) = T built row by row: T(1,1) = 1; step k = 1..n-1 draws the
// covariances x of component k+1 with components 1..k from GEN_MV_NORMAL
// with mean W p and covariance W T11 (W = T11 G, G = ginv(P11), P = ginv(m)
// with P11 its leading k x k block and p the part of its column k+1 above the
// diagonal, T11 the finished block of T), and sets T(k+1,k+1) = 1 + x^T
// ginv(T11) x. m (only its diagonal and lower triangle read) is replaced by
// P in full. Draws n(n-1)/2 STDNOR deviates, k of them in step k. n < 1
// touches nothing.
void GEN_COND_BLOCK(CombinedGenerator& gen, dense::MatRef<double> out, std::int32_t n,
                    dense::MatRef<double> m);

}  // namespace zav::random
