// The linear-model driver SOLVE_LMM: set-up of the mixed-model equations in
// the form the method needs (row lists, or the dense matrix for methods 30
// and 31), the size report, the conversion of the row lists into
// compressed rows, the equation restrictions, the solve by the method's
// front end (or the export to COEF for method 100) and, when the model has
// absorbed QTL effects, their iteration.
//
// Afterwards store.sol holds the solutions and, for the direct methods,
// store.PEV the diagonal of the (generalised) inverse; method 100 leaves
// sol as the set-up left it (zero).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "mme/setup_records.h"
#include "solve/front_end.h"
#include "solve/method_table.h"

namespace zav::solve {

struct LmmDriver {
  mme::SetupContext& setup;
  const SolutionMethod& method;
  FrontEndSettings settings;  // restricted equations are taken from `restricted` below
  FrontEndState& state;
  // SET_EQ_RESTRICTIONS of the model information with a code (1: build the
  // list, 2: impose it on the equations) and the status.
  std::function<void(std::int32_t code, std::int32_t& status)> restrict;
  // The restricted equations after the restriction steps.
  std::function<std::span<const std::int32_t>()> restricted;
  // Absorbed-QTL effects (both empty when the model has none): called with
  // the equations set up and restricted, before their first solve, and the
  // iteration after the solve.
  std::function<void()> before_solve;
  std::function<void(std::int32_t& status)> abs_qtl;
};

// The equations of the front ends, viewed on the store (compressed rows
// after the conversion, or the dense form).
FrontEndEquations front_end_equations(mme::MmeStore& store, const SolutionMethod& method);

void SOLVE_LMM(LmmDriver& driver, std::int32_t& status);

}  // namespace zav::solve
