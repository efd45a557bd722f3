#include "common/dependency/dependent_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/listing/listing.h"
#include "common/run/run_log.h"

namespace zav::dense {

void upper_product(std::int32_t n, std::span<const std::int32_t> ia,
                   std::span<const std::int32_t> ja, std::span<const double> a,
                   std::span<const double> x, std::vector<double>& y, std::vector<double>* size) {
  const auto N = static_cast<std::size_t>(std::max(n, 0));
  y.assign(N, 0.0);
  if (size != nullptr) size->assign(N, 0.0);
  for (std::size_t i = 0; i < N; ++i)
    for (std::int64_t k = ia[i]; k < ia[i + 1]; ++k) {
      const auto j = static_cast<std::size_t>(ja[static_cast<std::size_t>(k - 1)] - 1);
      if (j >= N) continue;
      const double v = a[static_cast<std::size_t>(k - 1)];
      y[i] += v * x[j];
      if (size != nullptr) (*size)[i] += std::fabs(v * x[j]);
      if (j != i) {
        y[j] += v * x[i];
        if (size != nullptr) (*size)[j] += std::fabs(v * x[i]);
      }
    }
}

UnsatisfiedRows unsatisfied_rows(std::int32_t n, std::span<const std::int32_t> ia,
                                 std::span<const std::int32_t> ja, std::span<const double> a,
                                 std::span<const double> x, std::span<const double> b,
                                 std::span<const std::int32_t> check) {
  UnsatisfiedRows out;
  if (check.empty() || n < 1) return out;
  std::vector<double> ax, size;
  upper_product(n, ia, ja, a, x, ax, &size);
  const double bound = kDependentRows * rounding_level(n);
  // The solutions on the unit-diagonal scale, D^1/2 x: their largest.
  std::vector<double> root(static_cast<std::size_t>(n), 0.0);
  for (std::int32_t r = 0; r < n; ++r)
    for (std::int64_t k = ia[static_cast<std::size_t>(r)]; k < ia[static_cast<std::size_t>(r) + 1];
         ++k)
      if (ja[static_cast<std::size_t>(k - 1)] == r + 1 && a[static_cast<std::size_t>(k - 1)] > 0.0)
        root[static_cast<std::size_t>(r)] = std::sqrt(a[static_cast<std::size_t>(k - 1)]);
  double largest = 0.0;
  for (std::size_t j = 0; j < root.size(); ++j)
    if (std::isfinite(root[j] * x[j])) largest = std::max(largest, root[j] * std::fabs(x[j]));
  for (const std::int32_t e : check) {
    if (e < 1 || e > n) continue;
    const auto i = static_cast<std::size_t>(e - 1);
    double error = row_backward_error(b[i] - ax[i], size[i] + std::fabs(b[i]));
    // A row whose terms cancel (an equation nearly dependent, with a pivot
    // far below its diagonal) has a scale |A||x| far above that of the
    // solutions, and a residual that its backward error hides: D^-1/2 r
    // against the largest of D^1/2 x is what zeroing the equation does to
    // the solutions (the residual over its pivot) against what rounding
    // does to a solve that keeps it (the rounding level over its pivot).
    if (root[i] > 0.0 && largest > 0.0)
      error = std::max(error, std::fabs(b[i] - ax[i]) / root[i] / largest);
    // Values that are not finite say nothing of a dependency: the checks of
    // the solutions and of the criterion report them as what they are.
    if (std::isnan(error)) continue;
    if (error > bound) {
      out.rows.push_back(e);
      out.worst = std::max(out.worst, error);
    }
  }
  std::sort(out.rows.begin(), out.rows.end());
  return out;
}

void stop_on_unsatisfied_rows(RunContext& run, std::string_view solver,
                              const UnsatisfiedRows& failed,
                              const std::function<std::string(std::int64_t)>& name,
                              std::string_view methods) {
  if (failed.rows.empty()) return;
  constexpr std::size_t kNamed = 5;
  std::string list;
  for (std::size_t k = 0; k < failed.rows.size() && k < kNamed; ++k) {
    std::string text = name ? name(failed.rows[k]) : std::string();
    if (text.empty()) text = "equation " + std::to_string(failed.rows[k]);
    list += (k > 0 ? "; " : "") + text;
  }
  if (failed.rows.size() > kNamed)
    list += "; and " + std::to_string(failed.rows.size() - kNamed) + " more";
  const bool one = failed.rows.size() == 1;
  fatal_stop(run,
             std::string(solver) + ": " + std::to_string(failed.rows.size()) +
                 (one ? " equation taken as dependent is not (relative error of its row "
                      : " equations taken as dependent are not (relative error of their rows ") +
                 value_text(failed.worst, 3) + "):",
             list, methods);
}

}  // namespace zav::dense
