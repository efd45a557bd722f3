// The fixed-effect block of the ZAV5 preconditioner over the F fixed
// equations: the parts of X'R^-1 X that the preconditioner option keeps.
//
// ADAPTER: the sparse package SPFAC is not part of this tree yet, so the
// block is held as a dense packed lower triangle (element (i, j), j <= i,
// 1-based, at i(i-1)/2 + j) and factorised by a semidefinite envelope
// Cholesky in the order: class-effect equations ascending, then the
// regression equations (their dense rows, eliminated last, make no fill,
// and a dependent class level is the last one of its effect, as the
// restrictions choose it), which zeroes the
// columns of dependent equations and counts the rank, as SPFAC's numeric
// factorisation does; the factor's non-zeros are kept by rows for the
// solves, which give dependent equations 0. When SPFAC exists,
// FIX_BLOCK_FACTOR and fixed_block_solve are the two places to switch.
// Option 6 (diagonal) holds the F diagonal elements only.
#pragma once

#include <cstdint>
#include <vector>

#include "common/run_services.h"

namespace zav::iod {

struct FixedBlock {
  std::int32_t F = 0;
  bool diagonal = false;           // option 6
  std::vector<double> a;           // packed triangle (or the diagonal under option 6)
  std::vector<std::uint8_t> dependent;  // by equation
  std::int32_t rank = 0;
  std::vector<std::uint8_t> regression;  // by equation: a regression equation
  // Elimination order: order[r-1] is the equation of row r. The factor L
  // of the permuted block, row r: columns lcol and values lval from
  // lstart[r-1], the diagonal last.
  std::vector<std::int32_t> order;
  std::vector<std::int64_t> lstart;
  std::vector<std::int32_t> lcol;
  std::vector<double> lval;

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
// dense form stops the run with a message and 16).
void fixed_block_alloc(RunContext& run, FixedBlock& b, std::int32_t F, std::int32_t option);
// Equation e is a regression equation (eliminated after the class effects).
inline void fixed_block_mark_regression(FixedBlock& b, std::int32_t e) { b.regression[static_cast<std::size_t>(e - 1)] = 1; }

// Restricted equation g: row and column g zero, diagonal 1.
void fixed_block_restrict(FixedBlock& b, std::int32_t g);

// Factorises in place (options 0..5) and sets rank; under option 6 takes
// the reciprocal of every diagonal element that is not 0 (a zero diagonal,
// an empty covariable, stays 0 instead of becoming infinite).
void FIX_BLOCK_FACTOR(FixedBlock& b);

// z(0..F-1) := M^-1 z with the factor (option 6: the reciprocal diagonal).
void fixed_block_solve(const FixedBlock& b, double* z);

}  // namespace zav::iod
