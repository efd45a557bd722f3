/*
 * Counts the negative eigenvalues in the block diagonal of a factorisation and ends a run that has
 * them. negative_eigenvalues replays the row interchanges in order, so that each pivot block is
 * weighed against the original diagonal of its own equations and the first bad block can be named
 * as an equation of C. stop_not_semi_definite turns such a count into the message.
 */
#include "reml/semi_definite.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "common/fio/list_output.h"

namespace zav::reml {

namespace {

constexpr double kRoundingLevel = 1e-10;

}  // namespace

NegativeEigenvalues negative_eigenvalues(const Array2<double>& factor,
                                         const Array1<std::int32_t>& ipiv,
                                         const std::vector<double>& diagonal) {
  const auto n = static_cast<std::int32_t>(factor.rows());
  // equation[k]: the equation of C at position k of the factor, following
  // the interchanges of the lower Bunch-Kaufman factorisation.
  std::vector<std::int32_t> equation(static_cast<std::size_t>(n) + 1);
  std::iota(equation.begin(), equation.end(), 0);
  NegativeEigenvalues found;
  const auto count = [&](std::int32_t negatives, std::int32_t k) {
    if (negatives > 0 && found.count == 0) found.first_equation = equation[k];
    found.count += negatives;
  };
  for (std::int32_t k = 1; k <= n; ++k) {
    if (ipiv(k) > 0) {
      std::swap(equation[k], equation[ipiv(k)]);
      const double g = std::fabs(diagonal[equation[k] - 1]);
      // With g = 100 the limit is -1e-8: a pivot of -5e-9 passes, one of -2e-8 counts.
      count(factor(k, k) < -kRoundingLevel * g ? 1 : 0, k);
      continue;
    }
    if (k == n) break;
    // In the lower form the interchange of a 2 x 2 block concerns row k + 1 alone; row k stays
    // where it is.
    std::swap(equation[k + 1], equation[-ipiv(k + 1)]);
    const double a = factor(k, k), b = factor(k + 1, k), c = factor(k + 1, k + 1);
    // The eigenvalues of the block are half_trace - radius and half_trace + radius: a = c = 1 with
    // b = 2 gives -1 and 3, so one is negative.
    const double half_trace = 0.5 * (a + c);
    const double radius = std::hypot(0.5 * (a - c), b);
    const double g =
        std::max(std::fabs(diagonal[equation[k] - 1]), std::fabs(diagonal[equation[k + 1] - 1]));
    const std::int32_t negatives = (half_trace - radius < -kRoundingLevel * g ? 1 : 0) +
                                   (half_trace + radius < -kRoundingLevel * g ? 1 : 0);
    count(negatives, k);
    ++k;
  }
  return found;
}

void stop_not_semi_definite(ZavaiState& st, std::string_view package, std::int32_t count,
                            std::int32_t first) {
  const std::string what = "ERROR - the coefficient matrix is not positive semi-definite";
  const std::string where = "        " + std::string(package) + " met " + std::to_string(count) +
                            " negative pivot(s), the first at equation " + std::to_string(first);
  const std::string check =
      "        (check the inverse (co)variance structures and the (co)variances)";
  free_line(" ");
  free_line(what);
  free_line(where);
  free_line(check);
  // The listing lines come first because this call does not return.
  fatal_stop(st.run, what, where, check);
}

}  // namespace zav::reml
