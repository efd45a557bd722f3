// Dense solution of the mixed-model equations (methods 30 and 31),
// ZAV4_SOLV: factorisation, solve and the diagonal of the inverse
// coefficient matrix (the prediction error variances) by LAPACK.
//
//   method 30  positive definite: the fixed-effect block is searched for
//              linear dependencies first (each dependent equation becomes a
//              unit row and column with right-hand side 0), then Cholesky
//              L L' of the lower triangle, solve, and either the inverse
//              factor (PEV(i) = squared column norm of L^-1 from row i
//              down, 0 for restricted and dependent equations) or, when
//              specified solutions are requested, the whole inverse in the
//              lower triangle of zhz_f.
//   method 31  semidefinite: the same search of the fixed-effect block,
//              then Bunch-Kaufman U D U' of the upper triangle, solve and
//              inverse in the upper triangle (PEV 0 for dependent
//              equations when no specified solutions are requested).
//
// An equation restricted by the search must be dependent: the solution
// satisfies its row as it was to rounding, or the run ends (exit 16)
// naming it.
//
// zhz_f (N x N, full symmetric) is overwritten by the factor or inverse;
// work must be N x 1 (it is sized here when it is not); rhs, sol and pev
// have N elements. With code 0 the step timings (and, in a linear model,
// the log-determinant) are printed; any other code computes the same
// silently. Every LAPACK failure, and an exactly zero pivot of the
// semidefinite factorisation, ends the run with exit status 16 after its
// message on the listing and in the run log.
#pragma once

#include <cstdint>
#include <span>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "solve/itsolv_outcome.h"

namespace zav::solve {

struct DenseEquations {
  Array2<double>& zhz_f;
  Array1<double>& rhs;
  Array1<double>& sol;
  Array1<double>& pev;
  Array2<double>& work;  // the right-hand side going in, the solution coming out
};

struct DenseSolveInput {
  std::int32_t method = 30;                    // 30 or 31
  std::int32_t print_level = 0;                // IPRINT
  std::int32_t nfix = 0;                       // fixed-effect equations: the first nfix
  std::span<const std::int32_t> restricted{};  // restricted equations (1-based)
  std::int32_t n_specified = 0;  // specified solutions whose standard errors are wanted
  bool linear_model = true;      // no trait has a link function
  EquationName equation_name{};  // effect and level of an equation, for messages
};

// What the routine keeps between calls of a run.
struct DenseSolveState {
  Array1<std::uint8_t> l_dep;  // nfix: equation restricted by the dependency search
  bool l_dep_allocated = false;
  std::int32_t dependencies = 0;  // equations restricted by the last search
  double log_det = 0;             // log-determinant of the last method-30 factor
};

void ZAV4_SOLV(RunContext& run, const DenseEquations& eq, const DenseSolveInput& in,
               DenseSolveState& state, std::int32_t code, std::int32_t& status);

}  // namespace zav::solve
