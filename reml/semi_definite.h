// The MME of a REML round must be positive semi-definite: the inertia of a
// symmetric indefinite factorisation C = L D L' as SYTRF with the lower
// triangle leaves it (the negative eigenvalues of the block diagonal D, of
// 1 x 1 and 2 x 2 blocks, which C has as many of), and the stop of a run
// whose factorisation found negative pivots or eigenvalues.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/memory/array1.h"
#include "reml/zavai_state.h"

namespace zav::reml {

struct NegativeEigenvalues {
  std::int32_t count = 0;
  std::int32_t first_equation = 0;  // the equation of C whose pivot block holds the first
};

// factor and ipiv as SYTRF ('L') returned them; diagonal the diagonal of C
// before the factorisation. An eigenvalue of a pivot block counts when it
// lies below -1e-10 times the largest original diagonal element of the
// block's equations: rounding leaves the pivots of dependent equations of a
// positive semi-definite matrix well above that.
NegativeEigenvalues negative_eigenvalues(const Array2<double>& factor,
                                         const Array1<std::int32_t>& ipiv,
                                         const std::vector<double>& diagonal);

// Ends the run (exit 16, listing and run log): the coefficient matrix is
// not positive semi-definite, as `package` found `count` negative pivots
// (or eigenvalues), the first at equation `first`.
[[noreturn]] void stop_not_semi_definite(ZavaiState& st, std::string_view package,
                                         std::int32_t count, std::int32_t first);

}  // namespace zav::reml
