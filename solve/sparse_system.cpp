/*
 * Hands the store's compressed rows to the dependency routines as spans over its own arrays, read
 * as they stand at the call, so A must still hold the coefficients rather than an inverse.
 */
#include "solve/sparse_system.h"

#include <span>

#include "common/dependency/dependency_rule.h"
#include "common/dependency/dependent_rows.h"

namespace zav::solve {

namespace {

// Limits the view to n elements, because JA and A may be longer than the stored elements.
std::span<const std::int32_t> ints(const Array1<std::int32_t>& v, std::int64_t n) {
  return {v.data(), static_cast<std::size_t>(n)};
}
std::span<const double> reals(const Array1<double>& v, std::int64_t n) {
  return {v.data(), static_cast<std::size_t>(n)};
}

}  // namespace

std::vector<double> sparse_diagonal(const SparseSystem& eq) {
  // Without equations the array pointers may still be null, so they are not touched.
  if (eq.n < 1) return {};
  return sparse::csr_diagonal(eq.n, ints(*eq.ia, eq.n + 1), ints(*eq.ja, eq.nze()),
                              reals(*eq.a, eq.nze()));
}

void check_dependent_rows(RunContext& run, const SparseSystem& eq,
                          const std::vector<std::int32_t>& zeroed, std::string_view solver,
                          const std::function<std::string(std::int64_t)>& name) {
  if (zeroed.empty() || eq.n < 1) return;
  const dense::UnsatisfiedRows failed = dense::unsatisfied_rows(
      eq.n, ints(*eq.ia, eq.n + 1), ints(*eq.ja, eq.nze()), reals(*eq.a, eq.nze()),
      reals(*eq.sol, eq.n), reals(*eq.rhs, eq.n), zeroed);
  dense::stop_on_unsatisfied_rows(
      run, solver, failed, name,
      "the iterative methods 1 to 5 and the direct methods 20 to 22 solve such equations");
}

}  // namespace zav::solve
