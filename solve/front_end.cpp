/*
 * Passes the equations to the one front end that the method's table entry selects, translating the
 * common settings into that front end's own. `state` goes along by reference, so what a front end
 * stored in one call is there for the next. `status` comes back as the direct solvers set it, is
 * cleared after ITSOLV and is left untouched by the export.
 */
#include "solve/front_end.h"

#include "solve/finite_checks.h"
#include "solve/pardiso_front_end.h"
#include "solve/write_coef.h"

namespace zav::solve {

void solve_by_method(RunContext& run, const SolutionMethod& method, const FrontEndEquations& eq,
                     const FrontEndSettings& settings, FrontEndState& state, std::int32_t code,
                     std::int32_t& status) {
  // Comes before any pointer in `eq` is followed, so an unavailable method ends the run whatever
  // the caller filled in.
  if (!method.available) method_not_available(method);
  switch (method.front_end) {
    case FrontEnd::pardiso:
      PARDISO_S(run, eq.matrix, *eq.rhs, *eq.sol, *eq.pev,
                {.method = method.number,
                 .print_level = settings.print_level,
                 .threads = settings.threads},
                {.n_restricted = static_cast<std::int32_t>(settings.restricted.size()),
                 .equation_name = settings.equation_name},
                code, status);
      return;
    case FrontEnd::dense_lapack:
      // Follows zhz_f and dsol, which are null by default: the caller must set both for a dense
      // method.
      ZAV4_SOLV(run, {*eq.zhz_f, *eq.rhs, *eq.sol, *eq.pev, *eq.dsol},
                {.method = method.number,
                 .print_level = settings.print_level,
                 .nfix = settings.nfix,
                 .restricted = settings.restricted,
                 .n_specified = settings.n_specified,
                 .linear_model = settings.linear_model,
                 .equation_name = settings.equation_name},
                state.dense, code, status);
      return;
    case FrontEnd::coef_export:
      WRITE_COEF(eq.matrix, *eq.rhs);
      return;
    case FrontEnd::itsolv: {
      // `eq` is const but the front end takes a writable system, hence the copy. Its members are
      // pointers, so the solutions still land in the caller's arrays.
      SparseSystem system = eq.system;
      // Only the solve of the linear driver reports the accuracy estimates.
      const std::int32_t print_switch = settings.linear_model && code == 0 ? 1 : 2;
      ITSOLV_S(run, system,
               {.method = method.number,
                .print_level = settings.print_level,
                .equation_name = settings.equation_name,
                .qtl_round = settings.qtl_round},
               state.itsolv, print_switch, status);
      // A method that iterated without converging is in the listing and the
      // run log by now; the run goes on with the iterate it reached.
      status = 0;
      return;
    }
    case FrontEnd::spfac: {
      SparseSystem system = eq.system;
      SPFAC_S(run, system,
              {.method = method.number,
               .print_level = settings.print_level,
               .n_restricted = static_cast<std::int32_t>(settings.restricted.size()),
               .linear_model = settings.linear_model,
               .residuals = settings.residuals,
               .sol_pev = settings.sol_pev,
               .pivot_scales = settings.pivot_scales,
               .equation_name = settings.equation_name},
              state.spfac, code, state.logdet, status);
      // Runs whatever `status` says, and does not return if the package counted a negative pivot.
      // A negative code skips it.
      if (code >= 0) check_factorisation(run, "SPFAC", state.spfac.package);
      return;
    }
    case FrontEnd::snldl: {
      SparseSystem system = eq.system;
      // keep_coefficients follows specified_solutions because SOL_COV may still come after this
      // solve.
      SNLDL_S(run, system,
              {.method = method.number,
               .print_level = settings.print_level,
               .n_restricted = static_cast<std::int32_t>(settings.restricted.size()),
               .keep_coefficients = settings.specified_solutions,
               .pivot_scales = settings.pivot_scales,
               .equation_name = settings.equation_name},
              state.snldl, code, state.logdet, status);
      if (code >= 0) check_factorisation(run, "SNLDL", state.snldl.package);
      return;
    }
  }
  method_not_available(method);
}

}  // namespace zav::solve
