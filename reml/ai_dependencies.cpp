/*
 * Finds the dependent rows of an AI matrix by sweeping a scaled copy, so that the caller's matrix
 * stays as it was.
 */
#include "reml/ai_dependencies.h"

#include "common/numeric/ipos_packed.h"
#include "common/numeric/sweep_packed.h"

namespace zav::reml {

std::vector<AiDependency> ai_dependencies(const Array1<double>& ai, std::int32_t n,
                                          const Array1<double>& scale,
                                          const Array1<std::uint8_t>& restricted) {
  Array1<double> copy(std::int64_t{n} * (n + 1) / 2, 0.0);
  // With n = 3 and row 2 restricted, (2,1) and (3,2) become 0 and (2,2) becomes 1, so that row is
  // never listed.
  for (std::int32_t k = 1; k <= n; ++k)
    for (std::int32_t l = 1; l <= k; ++l)
      copy(IPOS_PACKED(k, l)) = restricted(k) != 0 || restricted(l) != 0
                                    ? (k == l ? 1.0 : 0.0)
                                    : ai(IPOS_PACKED(k, l)) * (scale(k) * scale(l));
  Array1<std::uint8_t> swept(n, 0);
  std::vector<AiDependency> found;
  for (std::int32_t k = 1; k <= n; ++k) {
    double pivot = 0.0;
    std::int32_t ier = 0;
    SWEEP_PACKED(k, copy, n, 1e-12, swept, pivot, ier);
    if (pivot <= 1e-18) found.push_back({k, pivot});
  }
  return found;
}

}  // namespace zav::reml
