// The normal distribution function PHI with its complement, the normal
// quantile PHI^-1, and the solver CDFNORMAL that, given three of the four
// quantities of a normal distribution (the pair P, Q = 1 - P; the deviate X;
// MEAN; SD), returns the fourth. Double precision throughout.
//
// Why not the functions of common/numeric/normal_dist.h: these are different
// approximations with different constants and limits, and the sampler's
// draws depend on their exact values. CUMNORMAL is Cody's rational Chebyshev
// form (ACM 715, three regions, results set to 0 below the smallest normal
// double), not Hart's or AS 66; the quantile is the AS 70 start value refined
// by Newton steps on CUMNORMAL (at most 100, relative step below 1e-13), not
// AS 241; and NORMALPDF keeps its own constant 0.3989422748506426, which is
// not the 1/sqrt(2 pi) of NORMAL_CDF_PDF.
//
// NORMALCDF and NORMAL_INVCDF each keep a mean and a standard deviation
// (initially 0 and 1) in a NormalKept object: a given optional argument
// replaces the kept value before use, an absent one uses it. A call with a
// standard deviation <= 0 writes its "Parameters for ... incorrect" line on
// standard output and ends the run with exit status 16.
#pragma once

#include <cstdint>
#include <optional>

namespace zav::random {

struct NormalKept {
  double cdf_mean = 0.0, cdf_sd = 1.0;  // NORMALCDF's pair
  double inv_mean = 0.0, inv_sd = 1.0;  // NORMAL_INVCDF's pair
};

// Integer machine parameters 1..10 (see the table in the source).
std::int32_t IMACHPAR(std::int32_t i);
// Machine constants: i <= 1 the relative precision 2^-52, 2 the smallest
// positive normalised double, >= 3 the largest finite double.
double MACHPAR(std::int32_t i);

// a(1) + a(2) x + ... + a(n) x^(n-1) by Horner's rule, n >= 1.
double POLYVAL(const double* a, std::int32_t n, double x);

// result = PHI(arg), ccum = 1 - PHI(arg).
void CUMNORMAL(double arg, double& result, double& ccum);

// which 1: P and Q from X, MEAN, SD; 2: X; 3: MEAN; 4: SD. status 0 when the
// value was computed, otherwise the failed test (-1 which, -2 P, -3 Q, 3 P+Q,
// -6 SD) with its bound, every other argument untouched. Writes no message.
void CDFNORMAL(std::int32_t which, double& p, double& q, double& x, double& mean, double& sd,
               std::int32_t& status, double& bound);

// The AS 70 start value of the quantile of min(P, Q).
double INVNORMAL_START(double p);
// The standard normal quantile z of the pair (P, Q), as CDFNORMAL finds it.
double INVNORMAL(double p, double q);

// PHI((x - mean)/sd) with the kept pair.
double NORMALCDF(NormalKept& kept, double x, std::optional<double> mean = std::nullopt,
                 std::optional<double> sd = std::nullopt);
// mean + sd PHI^-1(p) with the kept pair; p is clamped in place into
// [1.000000013351432e-10, 0.9999999999] (the lower bound is 1e-10 in single
// precision, widened).
double NORMAL_INVCDF(NormalKept& kept, double& p, std::optional<double> mean = std::nullopt,
                     std::optional<double> sd = std::nullopt);

// exp(-x^2/2) * 0.3989422748506426.
double NORMALPDF(double x);

}  // namespace zav::random
