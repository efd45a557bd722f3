// Normal deviates restricted to an interval, by inversion: one UNIDEV draw
// (widened) is mapped into the probability interval (PHI(a), PHI(b)) and
// carried back through the quantile (normal_cdf.h). The multivariate forms
// draw their free components from STDNOR. Matrices are dense, by columns.
//
// GEN_TRUNC_NORMAL evaluates PHI through NORMALCDF with its mean and standard
// deviation given, so it leaves NORMALCDF's kept pair at those of its latest
// draw; it evaluates PHI^-1 through NORMAL_INVCDF without them.
//
// The probability is clamped into [1e-10, 0.9999999999] before the quantile,
// which cannot leave (-6.3613409, 6.3613409) standard deviations: an interval
// beyond that lies outside the quantile's reach, and the result is then
// taken to the nearer bound, so that a deviate never falls outside [a, b].
//
// b < a, or a variance <= 0 given, writes one line and ends the run with
// exit status 16; a = b is accepted.
#pragma once

#include <optional>

#include "common/dense/matrix_ref.h"
#include "common/memory/array1.h"
#include "common/random/combined_generator.h"
#include "common/random/normal_cdf.h"

namespace zav::random {

double GEN_TRUNC_NORMAL(CombinedGenerator& gen, NormalKept& kept, double a, double b,
                        std::optional<double> mean = std::nullopt,
                        std::optional<double> var = std::nullopt);
double GEN_TRUNC_STDNORMAL(CombinedGenerator& gen, NormalKept& kept, double a, double b);

// x: a multivariate normal deviate whose first component is truncated to (a, b).
void GEN_MVN_TRUNC1(CombinedGenerator& gen, NormalKept& kept, dense::VecRef<double> x, double a,
                    double b, dense::VecRef<const double> mean, dense::MatRef<const double> sigma);
// x: component k truncated to (a(k), b(k)) when b(k) > a(k), free otherwise;
// the components in order, each from its conditional distribution on the
// earlier ones.
void GEN_TRUNC_MVN(CombinedGenerator& gen, NormalKept& kept, dense::VecRef<double> x,
                   dense::VecRef<const double> a, dense::VecRef<const double> b,
                   dense::VecRef<const double> mean, dense::MatRef<const double> sigma);
// The same, the leading free components drawn together through the Cholesky
// factor of their block.
void GEN_TRUNC_MVN_CHOL(CombinedGenerator& gen, NormalKept& kept, dense::VecRef<double> x,
                        dense::VecRef<const double> a, dense::VecRef<const double> b,
                        dense::VecRef<const double> mean, dense::MatRef<const double> sigma);
// The same after reordering: free components first in their order, the
// truncated ones from the back (the first truncated component last).
void GEN_TRUNC_MVN_SORTED(CombinedGenerator& gen, NormalKept& kept, dense::VecRef<double> x,
                          dense::VecRef<const double> a, dense::VecRef<const double> b,
                          dense::VecRef<const double> mean, dense::MatRef<const double> sigma);

}  // namespace zav::random
