// The external sparse direct solver's calling sequence, on the project's
// SparseDirectSolver. One entry with 16 arguments, driven by phases:
//
//   11  reordering and symbolic factorisation of (n, ia, ja), values a
//   22  numeric factorisation with the values a
//   33  solve for nrhs right-hand sides b (n x nrhs) into x, with
//       iterative refinement (b is unchanged)
//   12 = 11 then 22, 13 = 11, 22, 33, 23 = 22 then 33
//   0 and -1  release the factor and all memory of the handle
//
// Matrix: order n, 1-based compressed rows of the upper triangle (ia with
// n+1 entries, ja and a with ia(n+1)-1). mtype -2 (real symmetric
// indefinite) or 2 (real symmetric positive definite; solved the same way).
// maxfct and mnum must be 1 (one factor per handle).
//
// iparm (64 entries, 1-based as iparm(k) below; iparm(1) = 0 takes the
// defaults of every entry):
//   in   (2) ordering: 0 minimum degree (approximate, quasi-dense rows
//             set aside), 2 METIS, 3 METIS (the same sequential ordering)
//        (3) threads (0 = runtime default)
//        (5) must be 0 (no user permutation)
//        (8) most iterative refinement steps (default 9); 0 = at most two,
//             only after perturbed pivots. Without perturbed pivots a
//             backward-stable plain solution is not refined.
//        (10) null-pivot threshold 10**-iparm(10) of the scaled matrix's
//             norm (8 by default and for values <= 0), at most the relative
//             level of the dependency rule (common/dependency/dependency_rule.h);
//             an equation with a null pivot is zeroed: solution and inverse
//             diagonal 0
//        (11) scaling on (1) or off (0); (13) weighted matching on or off
//        (31) partial solve: accepted, every solve is a full solve
//   out  (7) refinement steps of the last solve
//        (14) zeroed equations (null pivots)
//        (18) non-zeros in the factor (estimate after 11, actual after 22;
//             capped at the largest 4-byte integer)
//        (19) MFLOPS of the factorisation (same)
//        (22), (23) positive and negative pivots (after 22)
// Entries not named are ignored. msglvl 1 prints the statistics of each
// phase on standard output.
//
// error: 0 success; -1 input inconsistent, -2 not enough memory,
// -3 reordering failed, -4 numerical factorisation failed, -5 internal
// error of the factorisation package, -6 phase out of order (e.g. 22 before
// 11), -8 matrix too large for 32-bit indices, -11 unknown phase.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "solve/direct_solver.h"

namespace zav::solve {

// The solver instance of a sequence of calls. Default constructed = the
// cleared handle; releases everything when destroyed.
class PardisoHandle {
 public:
  PardisoHandle();
  ~PardisoHandle();
  PardisoHandle(PardisoHandle&&) noexcept;
  PardisoHandle& operator=(PardisoHandle&&) noexcept;

  // The solver behind the handle (nullptr before phase 11 and after release).
  SparseDirectSolver* solver() { return solver_.get(); }
  // A new solver with these options, replacing any earlier one.
  SparseDirectSolver& start(const DirectSolverOptions& options);
  void clear() { solver_.reset(); }

 private:
  std::unique_ptr<SparseDirectSolver> solver_;
};

constexpr std::int32_t kPardisoUnknownPhase = -11;

// The 16 arguments in their order: handle, maxfct, mnum, mtype, phase, n,
// a, ia, ja, perm, nrhs, iparm, msglvl, b, x, error.
void PARDISO(PardisoHandle& pt, const std::int32_t& maxfct, const std::int32_t& mnum,
             const std::int32_t& mtype, const std::int32_t& phase, const std::int32_t& n,
             const double* a, const std::int32_t* ia, const std::int32_t* ja, std::int32_t* perm,
             const std::int32_t& nrhs, std::int32_t* iparm, const std::int32_t& msglvl, double* b,
             double* x, std::int32_t& error);

// The diagonal of the (generalised) inverse of the factor that phase 22
// left in the handle: d(1..n); 0 for zeroed equations. error as above.
void pardiso_inverse_diagonal(PardisoHandle& pt, std::span<double> d, std::int32_t& error);

}  // namespace zav::solve
