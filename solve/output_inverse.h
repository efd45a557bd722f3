// Elements of the inverse coefficient matrix for the steps after the solve
// (hat values of the residuals, SOL_PEVk, SOL_COV), taken from what the
// method left or, where it left nothing usable, formed for the purpose:
//
//   pattern_inverse  elements at the pairs of the matrix's pattern (every
//                    pair of a record's design row is one):
//                    - the inverse in A: SPFAC 9/12 after their sparse
//                      inverse on the pattern, SNLDL 14/15;
//                    - the dense inverse (31; 30 with specified solutions)
//                      or, after method 30 without them, the products of
//                      the inverse factor L^-1 it keeps;
//                    - otherwise (iterative methods, SPFAC 8/10, PARDISO) a
//                      selected inverse of the coefficients made with SNLDL.
//   any_inverse      elements at any pair:
//                    - SPFAC 8 to 10: subset solves with its factor (method
//                      10 forms the factor again first);
//                    - dense methods as above;
//                    - otherwise solves with an SNLDL factor of the
//                      coefficients (after 14/15 those kept before the
//                      selected inverse replaced them).
#pragma once

#include <memory>

#include "mme/mme_store.h"
#include "mme/post_context.h"
#include "solve/front_end.h"
#include "solve/method_table.h"

namespace zav::solve {

struct OutputInverseInput {
  RunContext& run;
  const SolutionMethod& method;
  mme::MmeStore& store;
  FrontEndState& front;
  bool dense_inverse_held = false;     // method 30 formed the whole inverse (specified solutions)
  bool inverse_in_a = false;           // A holds the inverse on the pattern
  sparse::PivotScales pivot_scales{};  // the dependency rule's scales of a factorisation here
};

std::unique_ptr<mme::InverseSource> pattern_inverse(const OutputInverseInput& in);
std::unique_ptr<mme::InverseSource> any_inverse(const OutputInverseInput& in);

// The inverse held on a compressed-row pattern (upper rows or full rows):
// element (r, c) is looked up in row min(r, c), then row max(r, c); a pair
// outside the pattern gives 0.
class CsrInverse final : public mme::InverseSource {
 public:
  CsrInverse(const Array1<std::int32_t>& ia, const Array1<std::int32_t>& ja,
             const Array1<double>& a)
      : ia_(ia), ja_(ja), a_(a) {}
  double element(std::int32_t r, std::int32_t c) const override;

 private:
  const Array1<std::int32_t>& ia_;
  const Array1<std::int32_t>& ja_;
  const Array1<double>& a_;
};

}  // namespace zav::solve
