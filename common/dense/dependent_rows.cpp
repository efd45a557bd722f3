/*
 * Checks whether the equations set aside as dependent are still satisfied by the solution x. One
 * pass over the stored elements gathers for every row the residual and the sum of the absolute
 * terms in it; their quotient is the backward error. Rows of the check list above the bound are
 * collected with the worst error, and the second function stops the run when that collection is
 * not empty.
 */
#include "common/dense/dependent_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/listing.h"

namespace zav::dense {

// The factor 64 holds up to n = 4096; beyond that sqrt(n) takes over, so n = 1,000,000 gives 1000
// epsilon.
double rounding_level(std::int64_t n) {
  return std::max(64.0, std::sqrt(static_cast<double>(n))) *
         std::numeric_limits<double>::epsilon();
}

UnsatisfiedRows unsatisfied_rows(std::int32_t n, std::span<const std::int32_t> ia,
                                 std::span<const std::int32_t> ja, std::span<const double> a,
                                 std::span<const double> x, std::span<const double> b,
                                 std::span<const std::int32_t> check) {
  UnsatisfiedRows out;
  if (check.empty() || n < 1) return out;
  const auto N = static_cast<std::size_t>(n);
  std::vector<double> r(N), size(N);
  for (std::size_t i = 0; i < N; ++i) {
    r[i] = b[i];
    size[i] = std::fabs(b[i]);
  }
  for (std::size_t i = 0; i < N; ++i)
    for (std::int64_t k = ia[i]; k < ia[i + 1]; ++k) {
      // ia and ja count from 1. An index of 0 wraps to a huge unsigned value, so the one test
      // below skips columns on either side of the range.
      const auto j = static_cast<std::size_t>(ja[static_cast<std::size_t>(k - 1)] - 1);
      if (j >= N) continue;
      const double v = a[static_cast<std::size_t>(k - 1)];
      r[i] -= v * x[j];
      size[i] += std::fabs(v * x[j]);
      // An off-diagonal element stands for both (i, j) and (j, i), so the input must hold one
      // triangle only; a full matrix would count it twice.
      if (j != i) {
        r[j] -= v * x[i];
        size[j] += std::fabs(v * x[i]);
      }
    }
  const double bound = kDependentRows * rounding_level(n);
  for (const std::int32_t e : check) {
    if (e < 1 || e > n) continue;
    const auto i = static_cast<std::size_t>(e - 1);
    if (r[i] == 0.0) continue;
    const double error = size[i] > 0.0 ? std::fabs(r[i]) / size[i]
                                       : std::numeric_limits<double>::infinity();
    // Written as a negation so that a NaN error counts as a failure; worst then stays NaN, since
    // no later comparison with it holds.
    if (!(error <= bound)) {
      out.rows.push_back(e);
      if (std::isnan(error) || error > out.worst) out.worst = error;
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
  fatal_stop(run,
             std::string(solver) + ": " + std::to_string(failed.rows.size()) +
                 " equations taken as dependent are not (backward error of their rows " +
                 value_text(failed.worst, 3) + "):",
             list, methods);
}

}  // namespace zav::dense
