// Front end of the iterative methods 1 to 7, ITSOLV_S: JCG, JSI, SOR,
// SSORCG, SSORSI, RSCG and RSSI of the ITSOLV package on the compressed
// rows, at most 55000 iterations to the stopping criterion 5e-6, starting
// from the solution vector. A method short of real workspace is called once
// more with the length it asked for. A failure is printed ("ITSOLV FAILED,
// IERR= "). A method that could not start, one that meets a negative
// curvature (the coefficient matrix is not positive semi-definite), and an
// iterate rejected by its relative residual on the unit-diagonal scale
// (see solve/itsolv_outcome.h) end the run (exit 16). A method that iterated
// without converging and reduced the residual leaves its iterate to the
// run, with a warning in the listing and the run log that states the
// residual; status carries the method's code.
//
// Print switch 1 (the linear driver) adds the accuracy report with DIGIT1,
// DIGIT2 and the relative residual, and a warning in the run log when the
// two estimates differ by more than three orders of magnitude.
#pragma once

#include <cstdint>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "solve/itsolv_outcome.h"
#include "solve/sparse_system.h"
#include "sparse/itsolv/itsolv.h"

namespace zav::solve {

// The work arrays and parameters kept from one call to the next.
struct ItsolvState {
  itsolv::Itsolv solver;
  Array1<std::int32_t> iwksp;  // 3N
  Array1<double> wv;           // NW
  Array1<std::int32_t> IPARM{itsolv::kParameterCount};
  Array1<double> RPARM{itsolv::kParameterCount};
  bool allocated = false;
};

struct ItsolvSettings {
  std::int32_t method = 1;  // 1..7
  std::int32_t print_level = 0;
  EquationName equation_name{};  // for the message on a diagonal that is not positive
  bool qtl_round = false;        // a re-solve of the QTL iteration
};

// The first length of the real work array of method 1..7 for n equations.
std::int64_t itsolv_first_length(std::int32_t method, std::int32_t n);

// The accuracy estimates differ by more than three orders of magnitude.
bool itsolv_accuracy_suspect(double digit1, double digit2);

void ITSOLV_S(RunContext& run, SparseSystem& eq, const ItsolvSettings& settings, ItsolvState& state,
              std::int32_t print_switch, std::int32_t& status);

}  // namespace zav::solve
