// The fixed-effect block of the ZAV5 preconditioner over the F fixed
// equations: the parts of X'R^-1 X that the preconditioner option keeps.
//
// The set-up adds into a packed lower triangle (element (i, j), j <= i,
// 1-based, at i(i-1)/2 + j); FIX_BLOCK_FACTOR hands its non-zeros in
// compressed rows to SPFAC, which orders and factorises them (dependent
// equations zeroed, the rank counted), and fixed_block_solve solves with
// SPFAC's factor. SPFAC's workspace, state and the compressed rows stay in
// the block for the solves of every iteration. Option 6 (diagonal) holds
// the F diagonal elements only and is never factorised.
#pragma once

#include <cstdint>
#include <vector>

#include "common/run_services.h"
#include "sparse/spfac/spfac.h"

namespace zav::iod {

struct FixedBlock {
  std::int32_t F = 0;
  bool diagonal = false;  // option 6
  std::vector<double> a;  // packed triangle (or the diagonal under option 6)
  std::int32_t rank = 0;
  // The block in compressed rows (row i: columns j <= i, the diagonal last,
  // 1-based), SPFAC's integer workspace IWKSP of iavail words and its state.
  std::vector<std::int32_t> ia, ja;
  std::vector<double> av;
  std::vector<std::int32_t> iwksp;
  std::int32_t iavail = 0, needed = 0;
  spfac::SpfacState spfac;

  static std::int64_t pos(std::int64_t i, std::int64_t j) {  // 0-based position, j <= i
    return i * (i - 1) / 2 + j - 1;
  }
  // Adds v at the pair (r, c) of equations (either order); r == c the diagonal.
  void add(std::int32_t r, std::int32_t c, double v) {
    if (diagonal) {
      if (r == c) a[static_cast<std::size_t>(r - 1)] += v;
      return;
    }
    a[static_cast<std::size_t>(r >= c ? pos(r, c) : pos(c, r))] += v;
  }
  double diag(std::int32_t i) const {
    return diagonal ? a[static_cast<std::size_t>(i - 1)] : a[static_cast<std::size_t>(pos(i, i))];
  }
  double& diag_ref(std::int32_t i) {
    return diagonal ? a[static_cast<std::size_t>(i - 1)] : a[static_cast<std::size_t>(pos(i, i))];
  }
  std::int64_t nonzeros() const;
};

// Sizes the block for F equations and option (a block too large for the
// packed form stops the run with a message and 16).
void fixed_block_alloc(RunContext& run, FixedBlock& b, std::int32_t F, std::int32_t option);

// Restricted equation g: row and column g zero, diagonal 1.
void fixed_block_restrict(FixedBlock& b, std::int32_t g);

// Options 0..5: SPFAC's ordering, symbolic and numeric factorisation of
// the block (IWKSP first 9 F words, or ifspwsp when smaller and not 0, and
// enlarged to what SPFAC asks for whenever it is short, each time from the
// ordering on), the line "Rank of fixed part" and SPFAC's statistics on
// unit 70; SPFAC's ordering goes to unit 71. Any other SPFAC failure ends
// the run through SPFAC_ERROR. Option 6: the reciprocal of every diagonal
// element that is not 0 (a zero diagonal, an empty covariable, stays 0
// instead of becoming infinite).
void FIX_BLOCK_FACTOR(RunContext& run, FixedBlock& b, std::int32_t ifspwsp);

// z(0..F-1) := M^-1 z with SPFAC's factor (dependent equations 0), or with
// the reciprocal diagonal under option 6.
void fixed_block_solve(RunContext& run, FixedBlock& b, double* z);

}  // namespace zav::iod
