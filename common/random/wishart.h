// Wishart and inverse-Wishart deviates by Bartlett's decomposition, from the
// gamma and normal deviates of the combined generator (combined_deviates.h).
//
// Draws, in this order, for rows i = 1..n of the lower triangular Bartlett
// matrix A: g = STDGAM((df - i + 1) * 0.5) with A(i,i) = sqrt(2 g) (single
// precision, widened), then A(i,1..i-1) = STDNOR in increasing order; all
// deviates are drawn before S is read. With L the semidefinite Cholesky
// factor of S (only its diagonal and lower triangle are read):
//   GEN_WISHART      W = (L (A A^T)) L^T, scale S, mean df S; not symmetrised
//   GEN_INV_WISHART  W = SYM_GINV_FD of that matrix: inverse Wishart with
//                    scale S^-1 (a caller wanting scale Psi passes Psi^-1);
//                    exactly symmetric, zero rows and columns where S is
//                    singular
//   GEN_INV_WISHART_RESCALED  the same draw, then every listed trait t
//                    rescaled to variance 1: sd(t) = sqrt(W(t,t)) of the
//                    unrescaled draw (1 for unlisted traits) and
//                    W(i,j) / (sd(i) sd(j))
// n = rows of S; W is n x n and fully overwritten. n = 0 draws nothing.
//
// Refused with a message and exit status 16: df < n (a gamma shape would
// not be positive), a listed trait outside 1..n, a listed trait whose drawn
// variance is not positive; S not positive semidefinite stops in the
// Cholesky factorisation.
#pragma once

#include <cstdint>

#include "common/dense/matrix_ref.h"
#include "common/memory/array1.h"
#include "common/random/combined_generator.h"

namespace zav::random {

void GEN_WISHART(CombinedGenerator& gen, Array2<double>& w, dense::MatRef<const double> s,
                 std::int32_t df);
void GEN_INV_WISHART(CombinedGenerator& gen, Array2<double>& w, dense::MatRef<const double> s,
                     std::int32_t df);
void GEN_INV_WISHART_RESCALED(CombinedGenerator& gen, dense::VecRef<const std::int32_t> unit_traits,
                              dense::MatRef<const double> s, std::int32_t df, Array2<double>& w,
                              Array1<double>& sd);

}  // namespace zav::random
