// How the supernodal solver shares its work among the run's threads, in
// one place. Every phase gives the same result bit for bit on any number of
// threads; these choices decide only the speed.
//   - A phase runs on the run's threads (OMP_NUM_THREADS), on one when it
//     is called inside a parallel region.
//   - Loops over kSharedLoop columns or supernodes or more, whose items are
//     independent, are shared out statically.
//   - The elimination tree's independent subtrees go to single threads
//     (subtrees.h): those whose weight is at most the tree's total over
//     share x threads, with the weight and share of each phase below; the
//     rest of the tree, above them, is worked on its own (with the BLAS on
//     all threads for its blocks of blas::PhaseThreads::kThreadedFlops or
//     more, in the factorisation and the inverse).
#pragma once

#include <omp.h>

#include <cstdint>

namespace zav::snldl::thread_policy {

// The threads of a phase.
inline int of_phase() {
  return omp_in_parallel() ? 1 : omp_get_max_threads();
}

inline constexpr std::int32_t kSharedLoop = 20000;

// The structure of L (symbolic phase): weight a subtree's columns, on
// orders of kSharedLoop columns or more.
inline constexpr double kStructureShare = 2.0;
// The substitutions: weight a subtree's factor entries, on factors of
// kSolveWork entries or more.
inline constexpr double kSolveShare = 1.5;
inline constexpr double kSolveWork = 2.0e5;
// The factorisation and the selected inverse: weight a subtree's
// floating-point operations; a subtree with a block of kThreadedFlops or
// more stays above.
inline constexpr double kFactorShare = 8.0;

// The largest weight of a subtree for one thread.
inline double subtree_limit(double total, double share, int threads) {
  return total / (share * threads);
}

}  // namespace zav::snldl::thread_policy
