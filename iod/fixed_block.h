// The fixed-effect block of the ZAV5 preconditioner over the F fixed
// equations: the parts of X'R^-1 X that the preconditioner option keeps.
//
// The set-up adds into the row lists of an equation store sized for the F
// fixed equations (LNK_ADD_BLOCK with 1 x 1 blocks, lnkMatmm for the packed
// blocks), so the memory follows the stored pairs, not F^2. After the pass
// fixed_block_to_csr turns the lists into compressed rows in place (row i:
// its diagonal, then the columns above it ascending); FIX_BLOCK_FACTOR
// hands them to SPFAC, which orders and factorises them (dependent
// equations zeroed, the rank counted), and fixed_block_solve solves with
// SPFAC's factor. SPFAC's workspace and state and the compressed rows stay
// in the block for the solves of every iteration. Option 6 (diagonal)
// stores the F diagonal elements only and is never factorised.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/dependency/dependency_rule.h"
#include "common/run/run_services.h"
#include "mme/mme_store.h"
#include "sparse/spfac/spfac.h"

namespace zav::iod {

struct FixedBlock {
  FixedBlock() = default;
  // The store keeps a pointer to mem_mb for its growth: the block stays put.
  FixedBlock(const FixedBlock&) = delete;
  FixedBlock& operator=(const FixedBlock&) = delete;

  std::int32_t F = 0;
  bool diagonal = false;  // option 6
  bool compressed = false;
  std::int32_t rank = 0;
  std::int32_t nze = 0;  // stored elements once compressed
  // Row lists while the block is summed; compressed rows afterwards
  // (ifirst the row starts, ivcol the columns, zhz the values).
  mme::MmeStore store;
  float mem_mb = 0;
  // SPFAC's integer workspace IWKSP of iavail words and its state.
  std::vector<std::int32_t> iwksp;
  std::int32_t iavail = 0, needed = 0;
  spfac::SpfacState spfac;
  std::vector<double> pivot_scale;  // the dependency rule's scales of the equations

  std::span<std::int32_t> ia() { return {store.ifirst.data(), static_cast<std::size_t>(F) + 1}; }
  std::span<std::int32_t> ja() { return {store.ivcol.data(), static_cast<std::size_t>(nze)}; }
  std::span<double> values() { return {store.zhz.data(), static_cast<std::size_t>(nze)}; }
  // The diagonal element of row i, in the lists and in compressed rows.
  double& diag(std::int32_t i) {
    return compressed ? store.zhz(store.ifirst(i)) : store.list_val(i);
  }
  // Elements of row i besides its diagonal (compressed rows only).
  std::int32_t off_diagonal(std::int32_t i) const {
    return store.ifirst(i + 1) - store.ifirst(i) - 1;
  }
};

// Sizes the row lists for F equations and option and empties them (every
// row its diagonal alone, all values 0). F < 1 allocates nothing.
void fixed_block_alloc(RunContext& run, FixedBlock& b, std::int32_t F, std::int32_t option);

// Adds v at row r, column c (a 1 x 1 block; r == c the diagonal).
void fixed_block_add(FixedBlock& b, std::int32_t r, std::int32_t c, double v);

// Adds the packed lower triangle a of order dim at the equations eq
// (ascending): element (i, j), j <= i, at row eq(i), column eq(j).
void fixed_block_add_packed(FixedBlock& b, std::span<const std::int32_t> eq,
                            std::span<const double> a, std::int32_t dim);

// The row lists become compressed rows in place; nze their element count.
void fixed_block_to_csr(FixedBlock& b);

// Options 0..5: SPFAC's ordering, symbolic and numeric factorisation of
// the compressed rows (IWKSP first 9 F words, or ifspwsp when smaller and
// not 0, and enlarged to what SPFAC asks for whenever it is short, each
// time from the ordering on), the line "Rank of fixed part" and SPFAC's
// statistics on unit 70; SPFAC's ordering goes to unit 71. Any other SPFAC
// failure ends the run through SPFAC_ERROR. Option 6: the reciprocal of
// every diagonal element that is not 0 (a zero diagonal, an empty
// covariable, stays 0 instead of becoming infinite). `scales` gives the
// dependency rule's scales of the equations from their diagonals. When
// equations were zeroed as dependent, the factor solves M x = M v for a
// test vector v and M x = rhs (the fixed equations' right-hand sides, when
// given): the zeroed rows must hold, or the run ends with exit 16 naming
// them (by `name`).
void FIX_BLOCK_FACTOR(RunContext& run, FixedBlock& b, std::int32_t ifspwsp,
                      const sparse::PivotScales& scales = {},
                      const std::function<std::string(std::int64_t)>& name = {},
                      std::span<const double> rhs = {});

// z(0..F-1) := M^-1 z with SPFAC's factor (dependent equations 0), or with
// the reciprocal diagonal under option 6.
void fixed_block_solve(RunContext& run, FixedBlock& b, double* z);

}  // namespace zav::iod
