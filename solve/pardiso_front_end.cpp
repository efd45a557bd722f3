#include "solve/pardiso_front_end.h"

#include <span>
#include <string>

#include "common/listing.h"
#include "common/run_services.h"
#include "solve/listing.h"

namespace zav::solve {

namespace {

// Near-dependent equations: a message on the listing and in the run log
// says what the solver made of them, with the backward error of the
// solutions.
void report_near_dependencies(RunContext& run, const PardisoOutcome& o) {
  if (o.near_null_pivots == 0 && !o.zeroed_not_dependent) return;
  const std::string condition = "condition estimate " + value_text(o.condition_estimate, 3);
  const std::string error = "backward error " + value_text(o.backward_error, 3);
  std::string text1, text2, text3;
  if (o.zeroed_not_dependent) {
    text1 = "WARNING: the solutions do not satisfy the equations, " + error;
    text2 =
        "equations of pivots below the null-pivot threshold were zeroed, but they are not "
        "dependent,";
    text3 = "and the equations are too ill-conditioned to be solved without (" + condition + ")";
  } else {
    text1 = "Warning: the equations are ill-conditioned, " + condition;
    text2 = std::to_string(o.near_null_pivots) +
            " pivots below the null-pivot threshold belong to equations that are not dependent:";
    text3 = "they are solved without zeroing, " + error +
            ", relative error of the solutions below " + value_text(o.forward_error_bound, 3);
  }
  run_log_message(run, LogMessage::Warning, text1, text2, text3);
  Listing(run).count(5);  // the message's lines on the listing
}

}  // namespace

void PARDISO_S(RunContext& run, const CsrUpperView& matrix, const Array1<double>& rhs,
               Array1<double>& sol, Array1<double>& pev, const PardisoSettings& settings,
               std::int32_t code, std::int32_t& status) {
  (void)code;
  const auto n = static_cast<std::size_t>(matrix.n > 0 ? matrix.n : 0);
  const PardisoOutcome outcome = pardiso_solve(
      matrix, std::span<const double>(rhs.data(), n), std::span<double>(sol.data(), n),
      std::span<double>(pev.data(), n), settings, run.line_count);
  report_near_dependencies(run, outcome);
  status = outcome.status;
}

}  // namespace zav::solve
