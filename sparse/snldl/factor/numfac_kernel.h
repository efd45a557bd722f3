// The supernodal numeric factorisation on the storage of the symbolic phase:
// loading the caller's values and the left-looking supernodal Cholesky or
// LDL' factorisation (with or without the near-zero pivot rule).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sparse/snldl/factor/diag_block.h"
#include "sparse/snldl/factor/factor_ref.h"

namespace zav::snldl {

// Places the values of the caller's matrix (IA: n + 1 row starts, JA/A the
// stored entries, 1-based values) into the factor storage through iperm (old
// to new), after clearing lnz. An entry in a row or column of a flagged
// equation becomes 1.0 on the diagonal and 0.0 elsewhere; with `raw` the
// values are copied unchanged. Two entries for one place: the later wins.
// Returns 0, or 1 when an entry has no place in the factor (its column
// number outside 1..n included, which is never used as an index). posmap,
// when not empty, receives the 1-based lnz place of every stored entry.
// `places`, when given, are the entries' places found before by
// entry_places for this factor and pattern.
std::int32_t snldl_load_matrix(const FactorRef& f, std::span<const std::int32_t> ia,
                               std::span<const std::int32_t> ja, std::span<const double> a,
                               const Array1<std::int32_t>& iperm,
                               std::span<std::int64_t> posmap = {}, bool raw = false,
                               const std::vector<std::int64_t>* places = nullptr);

struct WorkSize {
  std::int64_t work = 0;     // size of the kernel's real work vector
  std::int64_t tempmax = 0;  // largest column of an update (or ncols)
  std::int64_t accmax = 0;   // largest packed lower trapezoid of a supernode
};

// Dry run of the update lists: the exact work storage of the kernel, the
// largest dense update block (remaining rows times target columns) or
// supernode width.
WorkSize snldl_work_size(const FactorRef& f);

struct KernelOptions {
  bool kachman = true;  // near-zero pivot rule; false: plain Cholesky
  bool ldl = true;      // convert to LDL' at the end
  double tau = 0.0;     // threshold of the rule
  double rho = 0.0;     // relative factor of the rule
  // The rule's scale of every column in pivot order (1..n; element 0 not
  // read); empty: 1.
  std::span<const double> scale;
  std::int32_t block = 256;  // column block of the dense diagonal blocks
  std::int32_t maxcol = 0;   // largest column count of L (diagonal included)
  // Threads for the independent subtrees of the elimination tree; 0: the
  // run's. The factor is the same on any number.
  int threads = 0;
};

struct KernelResult {
  std::int32_t rank = 0;
  NegativePivots negative;  // replaced pivots that were negative
  std::int32_t status = 0;  // 0, or the DPOTRF result of the plain variant
  // Subtrees were factorised on several threads. After a failure the
  // result is that of some failing supernode and the partial factor not
  // that of one pass: loaded again and factorised on one thread, it is.
  bool threaded = false;
};

// Factorises in place. The rule flags replaced pivots in eqflag (-1), clears
// their columns below the pivot and lowers the rank; the plain variant stops at the first diagonal
// block that is not positive definite.
KernelResult snldl_numfac_kernel(const FactorRef& f, const KernelOptions& opt, std::int64_t work);

}  // namespace zav::snldl
