/*
 * Ties the sparse direct solver to a run: it hands the run's arrays to pardiso_solve and turns the
 * outcome into rank lines, a warning or a stop. Equations zeroed although they are not dependent
 * are dealt with first, so that no rank is listed for a solution that leaves equations
 * unsatisfied. Near-dependent equations that were solved without zeroing give only a warning, and
 * the run goes on.
 */
#include "solve/pardiso_front_end.h"

#include <algorithm>
#include <span>
#include <string>

#include "common/listing/listing.h"
#include "common/run/run_services.h"
#include "solve/listing.h"

namespace zav::solve {

namespace {

// Near-dependent equations solved without zeroing: a message on the
// listing and in the run log says so, with the backward error of the
// solutions.
void report_near_dependencies(RunContext& run, const PardisoOutcome& o) {
  if (o.near_null_pivots == 0) return;
  run_log_message(
      run, LogMessage::Warning,
      "Warning: the equations are ill-conditioned, condition estimate " +
          value_text(o.condition_estimate, 3),
      std::to_string(o.near_null_pivots) +
          " pivots below the null-pivot threshold belong to equations that are not dependent:",
      "they are solved without zeroing, backward error " + value_text(o.backward_error, 3) +
          ", relative error of the solutions below " + value_text(o.forward_error_bound, 3));
  Listing(run).count(5);  // the message's lines on the listing
}

// Equations zeroed that are not dependent, which the solver could not
// solve without zeroing either: no solution satisfies the equations.
[[noreturn]] void zeroed_not_dependent(RunContext& run, const PardisoSettings& settings,
                                       const PardisoReport& report, const PardisoOutcome& o) {
  // At most three equations are named and the rest counted. Five of them without names might read
  // "equation 4; equation 9; equation 12 and 2 more".
  const std::size_t named = std::min<std::size_t>(o.not_dependent.size(), 3);
  std::string which;
  for (std::size_t k = 0; k < named; ++k) {
    const std::int32_t e = o.not_dependent[k];
    // The name function is optional. Without it, or when it returns an empty text, the number
    // stands alone with no brackets.
    const std::string name = report.equation_name ? report.equation_name(e) : std::string();
    which += (k == 0 ? "" : "; ") + ("equation " + std::to_string(e)) +
             (name.empty() ? "" : " (" + name + ")");
  }
  if (o.not_dependent.size() > named)
    which += " and " + std::to_string(o.not_dependent.size() - named) + " more";
  // This function is declared noreturn, so it depends on fatal_stop not coming back.
  fatal_stop(run,
             "ERROR - method " + std::to_string(settings.method) +
                 " took equations for dependent that are not, backward error " +
                 value_text(o.backward_error, 3),
             "        " + which,
             "        the equations are too ill-conditioned to be solved without them (condition "
             "estimate " +
                 value_text(o.condition_estimate, 3) +
                 "); methods 8 to 10, 14, 15, 30 and 31 solve them");
}

}  // namespace

void PARDISO_S(RunContext& run, const CsrUpperView& matrix, const Array1<double>& rhs,
               Array1<double>& sol, Array1<double>& pev, const PardisoSettings& settings,
               const PardisoReport& report, std::int32_t code, std::int32_t& status) {
  // The spans take exactly n values, which makes one right-hand side, and each array must hold at
  // least that many, as a span does not check it. A negative n becomes 0 here and is then refused
  // by pardiso_solve.
  const auto n = static_cast<std::size_t>(matrix.n > 0 ? matrix.n : 0);
  const PardisoOutcome outcome = pardiso_solve(
      matrix, std::span<const double>(rhs.data(), n), std::span<double>(sol.data(), n),
      std::span<double>(pev.data(), n), settings, run.line_count);
  if (outcome.zeroed_not_dependent) zeroed_not_dependent(run, settings, report, outcome);
  // The rank is the order less the zeroed equations, so 100 equations with 3 zeroed have rank 97.
  // The warning that follows does not depend on code.
  if (code == 0) rank_lines(matrix.n, matrix.n - outcome.zeroed_equations, report.n_restricted);
  report_near_dependencies(run, outcome);
  status = outcome.status;
}

}  // namespace zav::solve
