// Inbreeding coefficients and the diagonal of the Cholesky-type factor L of
// the additive relationship matrix A (L L' = A), for the pedigree methods
// that account for inbreeding.
//
// Method 1 treats L column by column: with the parents (s, d) of m,
// L(m,m) = sqrt(1 - (A(s,s) + A(d,d))/4) (sqrt(1 - A(p,p)/4) with one known
// parent, 1 with none), L(i,m) = (L(s_i,m) + L(d_i,m))/2 for the later
// animals, and A(i,i) is the sum of L(i,m)^2 over the columns m in
// ascending order. Only the descendants of m have entries in column m, so
// a column costs its descendants and the whole computation the number of
// entries of L (the number of (animal, ancestor) pairs); the values are the
// full column computation's to the last bit.
//
// Method 11 takes F(i) = A(s_i, d_i)/2 from the relationship of the parents,
// A(s,d) = sum over the common ancestors j of T(s,j) T(d,j) D(j) with the
// gene-flow coefficients T and the Mendelian-sampling variances D, traced
// from the parents back through their ancestors. The animals are taken a
// generation at a time, every animal of a generation in parallel, so an
// animal reads only values of earlier generations, which are final. The
// results do not depend on the number of threads.
//
// Both work in an order that puts every parent before its progeny: the
// numbering itself where it does, else the processing chain, else a
// topological order. AD and LD are indexed by the recoded numbers either way.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>

#include "common/memory/array1.h"
#include "common/run/run_services.h"
#include "prep/pedigree/parent_order.h"

namespace zav::prep::pedigree {

// Method 1: AD(i) = 1 + F(i). Method 11: AD(i) = F(i). Both: LD(i) the
// diagonal of L, ln_sum the sum of ln LD(i) (half of ln|A|), added in the
// order of the parents-first positions. AD and LD are enlarged to hold
// 1..N when they are shorter. `chain` (recoded numbers in processing order)
// may be empty. A pedigree that cannot be put parents first is reported
// and ends the run (exit 16). threads: the number of threads for method 11.
void INBREEDING(RunContext& run, std::int32_t method, const ParentPairs& ped,
                std::span<const std::int32_t> chain, Array1<double>& AD, Array1<double>& LD,
                double& ln_sum, int threads);

// The additive relationship A(a, b) by the recursion over the younger of the
// two animals, from the inbreeding coefficients F (1..N) of the animals:
// 0 when a or b is below 1, 1 + F(a) when a = b, otherwise
// (A(o, s(y)) + A(o, d(y)))/2 with y the younger of a and b and o the other.
// "Younger" is the later in `order`. Intermediate relationships are kept in
// the context, so each pair is computed once.
struct RelCoefContext {
  const Array1<double>& F;
  const ParentPairs& ped;
  const ParentFirstOrder& order;
  std::unordered_map<std::uint64_t, double> known;
};
double REL_COEF(RelCoefContext& ctx, std::int32_t a, std::int32_t b);

}  // namespace zav::prep::pedigree
