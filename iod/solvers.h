// The iterative solvers of ZAV5 and what they share: the preconditioner
// application z = M^-1 r (APPLY_PRECOND: the fixed block's factor, the
// inverted level blocks of the random factors), the convergence
// indicators of the groups Fixed, Random (factors of type I) and Animal
// (the other factors), the iteration-statistics listing and the STOP file.
//
// Both stop when the iteration limit is reached, when CD, the relative
// change of the random-effect solutions, is at most CD_CRIT, or when a file
// STOP exists. Without random effects CD is the Fixed group's indicator.
// A not-a-number in the iteration ends the run as a failure (exit 16).
#pragma once

#include <cstdint>

#include "iod/zav5_state.h"

namespace zav::iod {

void APPLY_PRECOND(Zav5State& st, const double* r, double* z);

// Why the iteration ended: CD at most CD_CRIT (or an exact solution), the
// round limit, the STOP file, or (MINRES) a residual that stopped falling
// before the error estimate came down to kInaccurate.
enum class SolverStop { converged, round_limit, stop_file, stagnated };

// The error estimate (condition estimate times relative residual, on the
// unit-diagonal scale) above which solutions may be inaccurate.
inline constexpr double kInaccurate = 1e-3;

struct SolverResult {
  double alpha = 0.0;  // PCG: step length of the last round
  std::int32_t iterations = 0;
  SolverStop stop = SolverStop::converged;
  // The extreme eigenvalues of the Lanczos tridiagonal of the rounds, which
  // estimate those of the preconditioned equations M^-1 A.
  bool spectrum_known = false;
  double eig_low = 0.0, eig_high = 0.0;
};

// PCG; on return SOL, RHS (the residual), GSOL, st.previous (SOL - alpha*P)
// and st.work (Z_VEC, for the solution check).
SolverResult ZAVPCG(Zav5State& st);
// MINRES; on return SOL, GSOL, RHS (the last r2), st.previous (GSOL) and
// st.work (v).
SolverResult ZAVMINRES(Zav5State& st);

}  // namespace zav::iod
