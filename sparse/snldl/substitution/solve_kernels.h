// Substitutions with the supernodal factor and its log-determinant. W is in
// pivot order, 1-based (W(j) at w[j - 1]). A column is skipped when its
// equation is flagged or its stored diagonal entry is not greater than 0
// (zero, negative or NaN): its component becomes 0 and it updates nothing.
#pragma once

#include <cstdint>
#include <span>

#include "sparse/snldl/factor/factor_ref.h"

namespace zav::snldl {

// Factor-kind flag of the kernels: 0 Cholesky, -1 LDL' (bit 0 set: unit
// lower triangle and a diagonal step).
inline constexpr std::int32_t kCholeskyFlag = 0;
inline constexpr std::int32_t kLdlFlag = -1;

// W(k) = B(perm(k)) and X(perm(k)) = W(k); W(k) at w[(k - 1) * stride], so
// that one right-hand side of several held row by row is taken or given.
void snldl_permute(std::int32_t n, const Array1<std::int32_t>& perm, std::span<const double> b,
                   std::span<double> w, std::int64_t stride = 1);
void snldl_unpermute(std::int32_t n, const Array1<std::int32_t>& perm, std::span<const double> w,
                     std::span<double> x, std::int64_t stride = 1);

// Each returns 0, or 1 for N <= 0 or NRHS other than 1 (diagsolve: 0 at
// once for a Cholesky flag).
std::int32_t snldl_forward(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                           std::int32_t flag);
std::int32_t snldl_diagsolve(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                             std::int32_t flag);
std::int32_t snldl_backward(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                            std::int32_t flag);

// L, D and L' substitutions on NRHS right-hand sides at once, held row by
// row (W(j, k) at w[(j - 1) * NRHS + k]): the factor is read once for all,
// and every right-hand side comes out bit for bit as its own solve by the
// three kernels above.
void snldl_solve_rows(const FactorRef& f, std::int32_t nrhs, std::span<double> w,
                      std::int32_t flag);

// Sum of ln d (LDL') or 2 ln l (Cholesky) over the positive stored pivots.
double snldl_logdet(const FactorRef& f, std::int32_t flag);

}  // namespace zav::snldl
