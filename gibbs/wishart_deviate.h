// swh(n, W, nu, S, status): W (n x n, full symmetric) a Wishart deviate
// with scale S (n x n, positive definite) and n + nu - 1 degrees of
// freedom, so that its mean is (n + nu - 1) S: the lower factor of S (the
// transpose of its upper Cholesky factor, DCHOL) times Bartlett's matrix of
// the lagged generator (WISHRT) times its transpose. status is 0. A scale
// that is not positive definite writes "swh called wiht invalid scale
// matrix" and "v=" with S, and ends the run with exit 16. No caller of the
// chain draws its matrices this way (the covariance draws use the inverse
// Wishart of the combined generator); the routine is offered beside them.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "gibbs/qorn_state.h"

namespace zav::gibbs {

void swh(QornState& st, std::int32_t n, Array2<double>& W, std::int32_t nu, const Array2<double>& S,
         std::int32_t& status);

}  // namespace zav::gibbs
