// Front end of the solution methods 20 to 22, PARDISO_S: solves the
// equations in compressed upper-triangle rows with the sparse direct
// solver and puts the diagonal of the (generalised) inverse into pev.
// Each call reorders, factorises, solves and releases its own solver
// instance. The matrix and rhs are unchanged. Failures of the reordering,
// the factorisation or a solve print "The following ERROR was detected: "
// with the error code and end the run with exit status 16.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "solve/itsolv_outcome.h"
#include "solve/pardiso/pardiso_solve.h"

namespace zav::solve {

// What the front end reports with: the restricted equations of the run
// (for the rank lines) and the names of equations (for the failure below).
struct PardisoReport {
  std::int32_t n_restricted = 0;
  EquationName equation_name{};
};

// code 0 (the linear driver, the first solve of the generalised one)
// prints the rank lines; status receives the error code of the release.
// Equations that the solver had to zero although they are not dependent,
// and that it could not solve without zeroing, end the run with exit
// status 16, naming them.
void PARDISO_S(RunContext& run, const CsrUpperView& matrix, const Array1<double>& rhs,
               Array1<double>& sol, Array1<double>& pev, const PardisoSettings& settings,
               const PardisoReport& report, std::int32_t code, std::int32_t& status);

}  // namespace zav::solve
