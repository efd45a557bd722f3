#include "solve/pardiso_front_end.h"

#include <span>

namespace zav::solve {

void PARDISO_S(RunContext& run, const CsrUpperView& matrix, const Array1<double>& rhs,
               Array1<double>& sol, Array1<double>& pev, const PardisoSettings& settings,
               std::int32_t code, std::int32_t& status) {
  (void)code;
  const auto n = static_cast<std::size_t>(matrix.n > 0 ? matrix.n : 0);
  const PardisoOutcome outcome = pardiso_solve(
      matrix, std::span<const double>(rhs.data(), n), std::span<double>(sol.data(), n),
      std::span<double>(pev.data(), n), settings, run.line_count);
  status = outcome.status;
}

}  // namespace zav::solve
