/*
 * Takes the pivot scales of the diagonal and then sets those of the restricted equations to 1,
 * passing over equation numbers outside the diagonal's range.
 */
#include "mme/equation_groups.h"

#include "common/dependency/dependency_rule.h"

namespace zav::mme {

std::vector<double> dependency_scales(const SetupContext& /*cx*/, std::span<const double> diag,
                                      std::span<const std::int32_t> restricted) {
  std::vector<double> scale = sparse::pivot_scales(diag);
  for (const std::int32_t e : restricted)
    if (e >= 1 && static_cast<std::size_t>(e) <= scale.size())
      scale[static_cast<std::size_t>(e - 1)] = 1.0;
  return scale;
}

}  // namespace zav::mme
