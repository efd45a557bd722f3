// Sparse direct solver for symmetric (possibly indefinite, possibly singular)
// systems given as the upper triangle in compressed rows, the storage of the
// mixed-model equations handed to the sparse solution methods.
//
// Contract:
// - The pattern is given once to analyse(): order n, 1-based row starts
//   ia(1..n+1) with ia(1) = 1, 1-based column numbers ja; row i holds
//   elements (i, j) with i <= j <= n. Columns need not be sorted; two
//   elements at one position are added. The solver copies the pattern.
// - factorise() takes the values a(1..nze) at the positions of that
//   pattern; it may be called again with new values on the same pattern.
// - The factorisation is LDL' with 1x1 and 2x2 pivots, so zero diagonals
//   (constraint rows) are handled. A pivot that is null for the threshold
//   of the options marks its equation as zeroed: the system is then solved
//   as the system without those equations, their solutions are 0 and their
//   diagonal elements of the inverse are 0 (a generalised inverse).
// - Zeroed equations must be dependent: solve() checks that the solution
//   satisfies their rows too. When it does not, the zeroed equations whose
//   rows hold stay zeroed (as unit rows), the others are factorised again
//   without zeroing, and solve() keeps that solution when it is accurate
//   (see the statistics); the inverse diagonal is then that of the new
//   factor.
// - solve() overwrites nothing but x; b and x may be the same array.
// - Calls out of order (factorise before analyse, solve before factorise)
//   return DirectSolverStatus::wrong_order and change nothing.
// Every entry returns a status (0 = success) and never ends the program.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/dependency/dependency_rule.h"

namespace zav::solve {

enum class FillOrdering {
  approximate_minimum_degree,  // AMD
  approximate_minimum_fill,    // AMF
  quasi_dense_minimum_degree,  // AMD that sets quasi-dense rows aside (QAMD)
  metis,                       // nested dissection by METIS
};

struct DirectSolverOptions {
  FillOrdering ordering = FillOrdering::quasi_dense_minimum_degree;
  bool scaling = true;   // scale rows and columns before factorising
  bool matching = true;  // let a weighted matching guide the 2x2 pivots
  // Most iterative refinement steps per solve; 0 = at most two, and only
  // after perturbed (zeroed) pivots. Without perturbed pivots a solution
  // that is backward stable already is not refined.
  std::int32_t refinement_steps = 9;
  // A pivot at or below this value times the norm of the scaled matrix is
  // null: its equation is zeroed. The scaled equations have diagonals of
  // order 1, so this is the relative level of the dependency rule of the
  // other factorisations.
  double null_pivot_threshold = sparse::kDependentPivot;
  std::int32_t threads = 0;  // threads for the factorisation; 0 = runtime default
};

enum class DirectSolverStatus : std::int32_t {
  ok = 0,
  input_inconsistent = -1,  // bad order, row starts or column numbers
  out_of_memory = -2,
  reordering_failed = -3,
  factorisation_failed = -4,
  internal_error = -5,    // the factorisation package reported an error
  wrong_order = -6,       // phase called before the one it needs
  integer_overflow = -8,  // the matrix is too large for 32-bit indices
};

struct DirectSolverStatistics {
  std::int64_t factor_nonzeros = 0;   // estimate after analyse, actual after factorise
  double factor_flops = 0;            // operations of the factorisation (same)
  std::int32_t zeroed_equations = 0;  // null pivots of the last factorisation
  std::int32_t negative_pivots = 0;   // negative eigenvalues of D (inertia)
  std::int32_t refinement_steps = 0;  // steps taken by the last solve
  double backward_error = 0;          // componentwise backward error of the last solve
  // The same on every row, those of zeroed equations included.
  double all_rows_backward_error = 0;
  // Null pivots whose equations proved not dependent, so that the last
  // solve factorised again without zeroing them; the package's condition
  // estimate of the equations solved so, and its bound of the relative
  // forward error of the solution.
  std::int32_t near_null_pivots = 0;
  double condition_estimate = 0;
  double forward_error_bound = 0;
  // The zeroed equations are not dependent, and the equations without
  // zeroing are too ill-conditioned to be solved (no correct digit): the
  // solution kept leaves them unsatisfied by all_rows_backward_error.
  bool zeroed_not_dependent = false;
  std::int32_t backend_error = 0;  // the package's own codes of the last failure
  std::int32_t backend_detail = 0;
};

class SparseDirectSolver {
 public:
  explicit SparseDirectSolver(const DirectSolverOptions& options = {});
  ~SparseDirectSolver();
  SparseDirectSolver(SparseDirectSolver&&) noexcept;
  SparseDirectSolver& operator=(SparseDirectSolver&&) noexcept;
  SparseDirectSolver(const SparseDirectSolver&) = delete;
  SparseDirectSolver& operator=(const SparseDirectSolver&) = delete;

  // Fill-reducing ordering and symbolic factorisation of the pattern
  // (ia has n+1 entries, ja has ia(n+1)-1). Drops any earlier factor. The
  // values a, when given, guide the weighted matching of the options
  // (without them no matching is done); factorise() needs them again.
  DirectSolverStatus analyse(std::int32_t n, std::span<const std::int32_t> ia,
                             std::span<const std::int32_t> ja, std::span<const double> a = {});

  // Numeric factorisation; a has one value per element of the pattern.
  // A value that is not finite fails with factorisation_failed.
  DirectSolverStatus factorise(std::span<const double> a);

  // Solves A X = B for nrhs right-hand sides stored column after column
  // (n values each), with iterative refinement on the equations kept.
  DirectSolverStatus solve(std::span<const double> b, std::span<double> x, std::int32_t nrhs = 1);

  // d(i) = element (i, i) of the (generalised) inverse, from the selected
  // inverse of the factor; 0 for zeroed equations.
  DirectSolverStatus inverse_diagonal(std::span<double> d);

  // Frees the factor and the copied pattern; the solver can analyse anew.
  void release();

  std::int32_t order() const;
  bool analysed() const;
  bool factorised() const;
  const DirectSolverStatistics& statistics() const;
  const DirectSolverOptions& options() const;
  // The zeroed equations of the last factorisation, 1-based, ascending.
  const std::vector<std::int32_t>& zeroed_equations() const;
  // With zeroed_not_dependent: the zeroed equations whose rows the solution
  // leaves unsatisfied, 1-based, ascending; empty otherwise.
  const std::vector<std::int32_t>& not_dependent_equations() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The status as the error code of the 16-argument entry.
constexpr std::int32_t error_code(DirectSolverStatus status) {
  return static_cast<std::int32_t>(status);
}

// Short text for a status, for messages.
std::string direct_solver_status_text(DirectSolverStatus status);

}  // namespace zav::solve
