// Checks that keep a ZAV4 run from solving or writing values that are not
// finite, and from taking equations that cannot be positive semi-definite.
// Each check ends the run with exit 16 through fatal_stop (the listing and
// the run log), naming what it found: the record and its value, the link
// and the mean of a generalised trait, or the equation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mme/glmm_pseudo_data.h"
#include "mme/post_context.h"
#include "mme/setup_records.h"
#include "mme/sol_cov.h"
#include "solve/front_end.h"
#include "solve/method_table.h"

namespace zav::solve {

// After the pseudo data of a GLM or GLMM iteration: a record whose working
// variable or working weight is not finite, or whose working weight is not
// positive, ends the run (mme::PseudoData::unusable).
void check_pseudo_data(mme::SetupContext& cx, const mme::PseudoData& pd);

// Before a solve: every right-hand side and coefficient must be finite
// (when one is not, the records are passed again to name the first whose
// observation or design coefficient is not finite; otherwise the equation
// is named), and no diagonal element may be negative (a coefficient matrix
// with a negative diagonal is not positive semi-definite, whatever the
// method would make of it).
void check_equations(mme::SetupContext& cx, const SolutionMethod& method,
                     const FrontEndEquations& eq);

// After a factorisation by SPFAC or SNLDL: pivots that the dependency rule
// zeroed although they were negative mean equations that are not positive
// semi-definite; the run ends, naming the package and the first equation.
[[noreturn]] void negative_pivots(RunContext& run, std::string_view package, std::int32_t count,
                                  std::int32_t first_equation);
// After an iterative method: method `method` (JCG, ...) met a negative
// curvature, so the equations are not positive semi-definite; the run ends,
// naming the method and the iteration.
[[noreturn]] void negative_curvature_met(RunContext& run, std::string_view method,
                                         std::int32_t iteration);
// After an iterative method: the Lanczos probe of the equations scaled to
// a unit diagonal found a negative eigenvalue, `lowest` its estimate; the
// run ends, naming the method.
[[noreturn]] void negative_eigenvalue_met(RunContext& run, std::string_view method, double lowest);
template <class PackageState>
void check_factorisation(RunContext& run, std::string_view package, const PackageState& s) {
  if (s.negative_pivots > 0)
    negative_pivots(run, package, s.negative_pivots, s.first_negative_equation);
}

// Before the solution file is written: every solution must be finite and,
// where the file carries standard errors (pev_written), every diagonal
// element of the inverse must be finite and not negative. The constraint
// rows of methods 20 to 22 (phantom parent groups) are indefinite by design
// and not written: they are passed over.
void check_solutions(mme::SetupContext& cx, bool pev_written);

// SOL_COV needs elements of the inverse: false (with a note on the listing
// and a warning in the run log) when the method leaves none (method 100).
bool specified_solutions_computable(RunContext& run, const mme::InverseSource* inverse);

}  // namespace zav::solve
