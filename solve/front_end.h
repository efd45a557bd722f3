// Hands the set-up equations to the front end of the run's solution
// method. Afterwards sol holds the solutions and pev the diagonal of the
// (generalised) inverse, except for method 100, which only exports the
// equations to COEF. A method whose front end is not part of this build
// ends the run with exit status 16 (method_not_available).
#pragma once

#include <cstdint>
#include <span>

#include "common/dependency/dependency_rule.h"
#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "solve/dense_solve.h"
#include "solve/itsolv_front_end.h"
#include "solve/method_table.h"
#include "solve/pardiso/pardiso_solve.h"
#include "solve/snldl_front_end.h"
#include "solve/spfac_front_end.h"

namespace zav::solve {

struct FrontEndEquations {
  CsrUpperView matrix;              // compressed rows: methods below 30 and 100
  Array2<double>* zhz_f = nullptr;  // dense form: methods 30 and 31
  Array2<double>* dsol = nullptr;   // work column of the dense solve
  Array1<double>* rhs = nullptr;
  Array1<double>* sol = nullptr;
  Array1<double>* pev = nullptr;
  SparseSystem system{};  // the compressed rows, writable: methods 1 to 15
};

struct FrontEndSettings {
  std::int32_t print_level = 0;                // IPRINT
  std::int32_t threads = 1;                    // the run's thread count
  std::int32_t nfix = 0;                       // fixed-part equations
  std::span<const std::int32_t> restricted{};  // restricted equations
  std::int32_t n_specified = 0;                // specified solutions
  bool linear_model = true;
  bool residuals = false;              // L_RESIDUAL
  bool sol_pev = false;                // some random effect asks for SOL_PEVk
  bool specified_solutions = false;    // SOL_COV may follow (a list in MODINF or a file)
  EquationName equation_name{};        // effect and level of an equation, for messages
  sparse::PivotScales pivot_scales{};  // the dependency rule's scales (SPFAC, SNLDL)
  bool qtl_round = false;              // a re-solve of the QTL iteration
};

// What the front ends keep from one call to the next in a run.
struct FrontEndState {
  DenseSolveState dense;
  ItsolvState itsolv;
  SpfacFrontEndState spfac;
  SnldlFrontEndState snldl;
  double logdet = 0;  // the run's log-determinant (SPFAC, SNLDL)
};

void solve_by_method(RunContext& run, const SolutionMethod& method, const FrontEndEquations& eq,
                     const FrontEndSettings& settings, FrontEndState& state, std::int32_t code,
                     std::int32_t& status);

}  // namespace zav::solve
