// SOL_COV: the specified solutions with their standard errors and the
// covariances and correlations between every pair, in the file SOL_STD
// (unit 16) and, for at most 12 solutions, as two tables on the listing;
// a description of the file's lines closes the output.
//
// The elements of the inverse coefficient matrix come from cx.inverse,
// which the caller points at what its solve provides for any pair of
// equations (subset solves with a factor, solves with a factor made for
// the purpose, or a dense inverse). With the scaling option 1 a solution is
// multiplied by SPRE of its trait and a covariance by the product of the
// two factors.
//
// A specified solution has a standard error only where its equation is
// neither restricted to 0 (the restrictions of the model, post.I_EQ_REST,
// and the dependencies a dense solve restricted, `dependent`) nor zeroed
// by the factorisation (variance exactly 0): for such a solution SOL_STD
// gives 0 as its standard error, covariances and correlations, as the
// solution file does, and the listing and the run log name it. Any other
// variance that is not positive, or a value that is not finite, removes
// SOL_STD and ends the run (exit 16), naming the specified solution.
//
// status: 0 when everything was written; 1 when an equation number lies
// outside 1..neq (reported, nothing written) or the file cannot be
// written. Expects unit 54 open on CODE_TABLE.
#pragma once

#include <cstdint>
#include <span>

#include "common/memory/array1.h"
#include "mme/post_context.h"

namespace zav::mme {

struct SpecifiedSolutions {
  Array1<std::int32_t> EQ_NO;     // n equations, in the user's order
  Array1<std::int32_t> TRAIT_NO;  // n
  Array1<double> SOL;             // n, scaled
  Array2<double> COV, COR;        // n x n
  // Flags of the first equations (1-based: dependent[e - 1]), set for those
  // that the solve restricted to 0 as dependent; empty when none.
  std::span<const std::uint8_t> dependent;
};

void SOL_COV(PostContext& cx, SpecifiedSolutions& cv, std::int32_t& status);

}  // namespace zav::mme
