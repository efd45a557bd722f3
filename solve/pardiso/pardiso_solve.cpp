/*
 * Takes one set of equations through the whole life of a solver: size checks, reordering,
 * factorisation, solve, inverse diagonal, statistics and release. The steps share one local handle
 * and one parameter array, and each needs the result of the one before. A failure on the way ends
 * the run, so a caller that gets an outcome back can rely on sol and pev having been computed.
 */
#include "solve/pardiso/pardiso_solve.h"

#include <algorithm>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/process/stop.h"
#include "solve/pardiso/pardiso.h"

namespace zav::solve {

namespace {

constexpr std::int32_t kMatrixType = -2;  // real symmetric indefinite

template <class... T>
void list_line(const T&... items) {
  fio::write_list(fio::kStdout, items...);
}

[[noreturn]] void solver_failure(std::int32_t error) {
  list_line("The following ERROR was detected: ", error);
  zav::stop_run(16);
}

}  // namespace

PardisoOutcome pardiso_solve(const CsrUpperView& matrix, std::span<const double> rhs,
                             std::span<double> sol, std::span<double> pev,
                             const PardisoSettings& settings, std::int32_t& line_count) {
  const std::int32_t n = matrix.n;
  const std::size_t un = static_cast<std::size_t>(n > 0 ? n : 0);
  // Order 0 gives no right-hand sides and avoids a division by zero. With n = 4, an rhs of 12
  // values gives 3.
  const std::int32_t nrhs = un == 0 ? 0 : static_cast<std::int32_t>(rhs.size() / un);
  if (n < 0 || matrix.ia.size() < un + 1 || (un > 0 && rhs.size() % un != 0) ||
      sol.size() < rhs.size() || pev.size() < un)
    solver_failure(error_code(DirectSolverStatus::input_inconsistent));
  // The size of ia was tested above, so ia[un] can be read. A value below 1 wraps to a huge count,
  // which the next test refuses.
  const std::size_t nze = static_cast<std::size_t>(matrix.ia[un]) - 1;
  if (matrix.ja.size() < nze || matrix.a.size() < nze)
    solver_failure(error_code(DirectSolverStatus::input_inconsistent));

  const bool print = settings.print_level > 0;
  PardisoParameters iparm = pardiso_parameters(settings);
  auto ip = [&iparm](int k) -> std::int32_t& { return iparm[static_cast<std::size_t>(k - 1)]; };
  const std::int32_t maxfct = 1, mnum = 1, msglvl = print ? 1 : 0;
  std::int32_t error = 0;
  PardisoHandle pt;

  if (print) {
    list_line("No. of processors: ", settings.threads);
    ++line_count;
  }
  // sol may be longer than rhs; the part beyond the solved columns stays zero.
  std::fill(sol.begin(), sol.end(), 0.0);
  // The solver copies nothing back into these arrays outside phase 33's x.
  double* b = const_cast<double*>(rhs.data());
  // Every phase gets the same arrays, as the factorisation relies on the pattern that was
  // analysed. nb has an effect only in phase 33.
  auto call = [&](std::int32_t phase, std::int32_t nb) {
    PARDISO(pt, maxfct, mnum, kMatrixType, phase, n, matrix.a.data(), matrix.ia.data(),
            matrix.ja.data(), nullptr, nb, iparm.data(), msglvl, b, sol.data(), error);
  };

  call(11, 1);
  if (print) list_line("Reordering completed ... ");
  if (error != 0) solver_failure(error);
  if (print) {
    list_line("Number of nonzeros in factors = ", ip(18));
    list_line("Number of factorization MFLOPS = ", ip(19));
  }

  call(22, 1);
  if (print) list_line("Factorization completed ... ");
  if (error != 0) solver_failure(error);

  // A final call with no right-hand sides is not made.
  if (nrhs > 0) {
    call(33, nrhs);
    if (print) list_line("Solve completed ... ");
    if (error != 0) solver_failure(error);
  }

  // This needs the factor, so it must come before the release.
  pardiso_inverse_diagonal(pt, pev.first(un), error);
  if (error != 0) solver_failure(error);

  PardisoOutcome outcome;
  // st refers to data inside the solver, so everything wanted from it is copied before call(-1, 1)
  // deletes the solver. These figures are not rounded or capped as iparm(18) and iparm(19) are.
  const DirectSolverStatistics& st = pt.solver()->statistics();
  outcome.factor_nonzeros = st.factor_nonzeros;
  outcome.factorisation_mflops = st.factor_flops / 1e6;
  outcome.zeroed_equations = st.zeroed_equations;
  outcome.refinement_steps = st.refinement_steps;
  outcome.backward_error = st.all_rows_backward_error;
  outcome.near_null_pivots = st.near_null_pivots;
  outcome.condition_estimate = st.condition_estimate;
  outcome.forward_error_bound = st.forward_error_bound;
  outcome.zeroed_not_dependent = st.zeroed_not_dependent;
  outcome.not_dependent = pt.solver()->not_dependent_equations();

  call(-1, 1);
  // The release phase sets error to 0, so status is 0 whenever this point is reached.
  outcome.status = error;
  return outcome;
}

}  // namespace zav::solve
