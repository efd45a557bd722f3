/*
 * Computes the normal distribution function, its inverse and its density in double precision.
 * CUMNORMAL gets both tails from rational approximations; the quantile solver takes a start from
 * INVNORMAL_START and corrects it by Newton steps through CUMNORMAL. CDFNORMAL checks its
 * arguments and solves for the probabilities, x, the mean or the standard deviation. NORMALCDF and
 * NORMAL_INVCDF call it, carry mean and sd between calls in a NormalKept object and stop the run
 * on a nonzero status.
 */
#include "common/random/normal_cdf.h"

#include <array>
#include <cmath>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/random/random_stop.h"

namespace zav::random {

namespace {

// b^e by repeated multiplication (exact for the powers of two used here).
constexpr double int_power(double b, std::int32_t e) {
  double r = 1.0;
  const bool negative = e < 0;
  for (std::int32_t k = 0; k < (negative ? -e : e); ++k) r *= b;
  // A negative exponent becomes one division at the end: 2^-3 is formed as 8, then 1/8.
  return negative ? 1.0 / r : r;
}

// Density factor of the Newton steps of the quantile.
double newton_density(double x) {
  return 0.3989422804014326 * std::exp(-0.5 * x * x);
}

// The quantile of pp = min(P, Q): steps 1-4 of the solver.
double quantile(double p, double q) {
  // The solver works on the smaller probability, so x is sought in the lower half; the symmetry of
  // the normal curve gives the other half by a change of sign on return.
  const bool lower = p <= q;
  const double pp = lower ? p : q;
  const double x0 = INVNORMAL_START(pp);
  double x = x0;
  bool converged = false;
  for (int it = 0; it < 100; ++it) {
    double cum, ccum;
    CUMNORMAL(x, cum, ccum);
    // Newton step, the error in probability over the slope there. For pp = 0.025 and x = -2, cum
    // is 0.02275 and the density 0.05399, so d = -0.0417 and x moves to -1.9583.
    const double d = (cum - pp) / newton_density(x);
    x -= d;
    if (std::fabs(d / x) < 1e-13) {
      converged = true;
      break;
    }
  }
  // Without convergence the start value stands, not the last iterate.
  const double z = converged ? x : x0;
  return lower ? z : -z;
}

// IMACHPAR counts these from 1. machine_real takes the 4th as base and the 8th to 10th as digit
// count and exponent limits of a double.
constexpr std::int32_t kMachineIntegers[10] = {2,    31,  2147483647, 2,     24,
                                               -125, 128, 53,         -1021, 1024};

constexpr double machine_real(std::int32_t i) {
  const double b = kMachineIntegers[3];
  const std::int32_t m = kMachineIntegers[7], emin = kMachineIntegers[8],
                     emax = kMachineIntegers[9];
  // With b = 2 and m = 53 this is 2^-52, the gap between 1 and the next double.
  if (i <= 1) return int_power(b, 1 - m);
  if (i == 2) {
    const double binv = 1.0 / b;
    // 2^-1019 times 1/8 gives 2^-1022.
    return int_power(b, emin + 2) * binv * binv * binv;
  }
  const double z = int_power(b, m - 1);
  const double w = ((z - 1.0) * b + (b - 1.0)) / (b * z);
  // The largest finite double: w is 1 - 2^-53, and the last two factors of b are applied after w
  // because 2^1024 by itself would overflow.
  return w * int_power(b, emax - 2) * b * b;
}

// The spacing and the smallest normal number: exact powers of two, so
// forming them at compile time gives the bits of the run-time form.
constexpr double kSpacing = machine_real(1), kTiny = machine_real(2);

}  // namespace

std::int32_t IMACHPAR(std::int32_t i) {
  // i must lie in 1..10.
  return kMachineIntegers[i - 1];
}

double MACHPAR(std::int32_t i) {
  return machine_real(i);
}

double POLYVAL(const double* a, std::int32_t n, double x) {
  // Horner's rule from the highest coefficient down, so n must be at least 1. Coefficients 1, 2, 3
  // at x = 2 give 3, then 8, then 17.
  double term = a[n - 1];
  for (std::int32_t i = n - 2; i >= 0; --i) term = a[i] + term * x;
  return term;
}

void CUMNORMAL(double arg, double& result, double& ccum) {
  // Cody's coefficients: region 1 (a, b), region 2 (c, d), region 3 (p, q).
  static constexpr double a[5] = {2.2352520354606839287e00, 1.6102823106855587881e02,
                                  1.0676894854603709582e03, 1.8154981253343561249e04,
                                  6.5682337918207449113e-2};
  static constexpr double b[4] = {4.7202581904688241870e01, 9.7609855173777669322e02,
                                  1.0260932208618978205e04, 4.5507789335026729956e04};
  static constexpr double c[9] = {
      3.9894151208813466764e-1, 8.8831497943883759412e00, 9.3506656132177855979e01,
      5.9727027639480026226e02, 2.4945375852903726711e03, 6.8481904505362823326e03,
      1.1602651437647350124e04, 9.8427148383839780218e03, 1.0765576773720192317e-8};
  static constexpr double d[8] = {2.2266688044328115691e01, 2.3538790178262499861e02,
                                  1.5193775994075548050e03, 6.4855582982667607550e03,
                                  1.8615571640885098091e04, 3.4900952721145977266e04,
                                  3.8912003286093271411e04, 1.9685429676859990727e04};
  static constexpr double p[6] = {2.1589853405795699e-1, 1.274011611602473639e-1,
                                  2.2235277870649807e-2, 1.421619193227893466e-3,
                                  2.9112874951168792e-5, 2.307344176494017303e-2};
  static constexpr double q[5] = {1.28426009614491121e00, 4.68238212480865118e-1,
                                  6.59881378689285515e-2, 3.78239633202758244e-3,
                                  7.29751555083966205e-5};
  constexpr double sqrpi = 0.3989422804014327, thrsh = 0.66291, root32 = 5.656854248;
  constexpr double sixten = 1.6;  // the split factor of this form (not 16)
  constexpr double eps = kSpacing * 0.5, tiny = kTiny;

  const double y = std::fabs(arg);
  // From |x| = 40 the exponential below underflows to 0 and its second
  // factor stays finite, so the result is exactly 0 or 1 (past 1e9 the
  // rounding of the split can make that factor overflow: left as it is).
  if (y >= 40.0 && y < 1.0e9) {
    result = arg > 0.0 ? 1.0 : 0.0;
    ccum = arg > 0.0 ? 0.0 : 1.0;
    return;
  }
  // exp(-s^2/2) of the split points s = k / 1.6 that |x| < 40 reaches,
  // formed once by the same expression as a direct call.
  static const std::array<double, 66> split_table = [] {
    std::array<double, 66> t{};
    for (std::size_t k = 0; k < t.size(); ++k) {
      const double s = static_cast<double>(k) / sixten;
      t[k] = std::exp(-s * s * 0.5);
    }
    return t;
  }();
  // The exponential of -x^2/2 formed with a split of x, for accuracy.
  const auto split_exp = [&](double v) {
    // For v = 2, k = 3, s = 1.875 and del = 0.125 * 3.875 = 0.484375; s^2 + del is again 4, so the
    // two exponentials multiply to exp(-2).
    const double k = std::trunc(v * sixten);
    const double s = k / sixten;
    const double del = (v - s) * (v + s);
    // Region 3 passes the signed argument, so k can be negative; its size is enough as index
    // because s enters only squared. A NaN fails the test below and never becomes an index.
    const double a = std::fabs(k);
    const double head =
        a < 66.0 ? split_table[static_cast<std::size_t>(a)] : std::exp(-s * s * 0.5);
    return head * std::exp(-del * 0.5);
  };
  if (y <= thrsh) {
    // For a tiny argument the square is dropped, and the quotient reduces to arg * a[3] / b[3],
    // about 0.39894 arg.
    const double s = y > eps ? arg * arg : 0.0;
    double xnum = a[4] * s, xden = s;
    for (int i = 0; i < 3; ++i) {
      xnum = (xnum + a[i]) * s;
      xden = (xden + b[i]) * s;
    }
    const double t = arg * (xnum + a[3]) / (xden + b[3]);
    result = 0.5 + t;
    ccum = 0.5 - t;
  } else if (y <= root32) {
    double xnum = c[8] * y, xden = y;
    for (int i = 0; i < 7; ++i) {
      xnum = (xnum + c[i]) * y;
      xden = (xden + d[i]) * y;
    }
    double r = (xnum + c[7]) / (xden + d[7]);
    r = split_exp(y) * r;
    result = r;
    // r is the tail beyond |arg|, computed directly so that a small tail keeps its relative
    // accuracy; the other side is its complement. For arg = 2, r = 0.02275 and the swap makes
    // result 0.97725.
    ccum = 1.0 - r;
    if (arg > 0.0) std::swap(result, ccum);
  } else {
    // Also reached by an argument that is not a number.
    const double z = 1.0 / (arg * arg);
    double xnum = p[5] * z, xden = z;
    for (int i = 0; i < 4; ++i) {
      xnum = (xnum + p[i]) * z;
      xden = (xden + q[i]) * z;
    }
    double r = z * (xnum + p[4]) / (xden + q[4]);
    // The tail over the exponential tends to sqrpi / y for large y; the rational term in 1/x^2 is
    // the correction to that limit.
    r = (sqrpi - r) / y;
    r = split_exp(arg) * r;
    result = r;
    ccum = 1.0 - r;
    if (arg > 0.0) std::swap(result, ccum);
  }
  // Values below the smallest normal number are flushed to exactly 0.
  if (result < tiny) result = 0.0;
  if (ccum < tiny) ccum = 0.0;
}

double INVNORMAL_START(double p) {
  static constexpr double xnum[5] = {-0.322232431088, -1.000000000000, -0.342242088547,
                                     -0.204231210245e-1, -0.453642210148e-4};
  static constexpr double xden[5] = {0.993484626060e-1, 0.588581570495, 0.531103462366,
                                     0.103537752850, 0.38560700634e-2};
  double sign, w;
  if (p <= 0.5) {
    sign = -1.0;
    w = p;
  } else {
    sign = 1.0;
    w = 1.0 - p;
  }
  // The approximation is for a tail w in (0, 0.5], so p must lie strictly between 0 and 1. For p =
  // 0.025, y = 2.7162 and the quotient is -0.7562, giving -1.96.
  const double y = std::sqrt(-2.0 * std::log(w));
  return sign * (y + POLYVAL(xnum, 5, y) / POLYVAL(xden, 5, y));
}

double INVNORMAL(double p, double q) {
  return quantile(p, q);
}

void CDFNORMAL(std::int32_t which, double& p, double& q, double& x, double& mean, double& sd,
               std::int32_t& status, double& bound) {
  const auto fail = [&](std::int32_t st, double bd) {
    status = st;
    bound = bd;
  };
  // A negative status is minus the position of the offending argument in the parameter list, with
  // bound the limit it broke; status 3 means that p and q do not sum to 1.
  if (which < 1 || which > 4) return fail(-1, which < 1 ? 1.0 : 4.0);
  if (which != 1) {
    if (p <= 0.0 || p > 1.0) return fail(-2, p <= 0.0 ? 0.0 : 1.0);
    if (q <= 0.0 || q > 1.0) return fail(-3, q <= 0.0 ? 0.0 : 1.0);
    const double pq = p + q;
    if (std::fabs(((pq)-0.5) - 0.5) > 3.0 * kSpacing) return fail(3, pq < 0.0 ? 0.0 : 1.0);
  }
  // With which = 4 the standard deviation is the unknown, so its incoming value is not tested.
  if (which != 4 && sd <= 0.0) return fail(-6, 0.0);
  status = 0;
  if (which == 1) {
    const double z = (x - mean) / sd;
    CUMNORMAL(z, p, q);
    return;
  }
  const double z = quantile(p, q);
  if (which == 2) {
    // For p = 0.975, mean 100 and sd 15, z is 1.96 and x about 129.4.
    x = sd * z + mean;
  } else if (which == 3) {
    mean = x - sd * z;
  } else {
    sd = (x - mean) / z;
  }
}

double NORMALCDF(NormalKept& kept, double x, std::optional<double> mean, std::optional<double> sd) {
  // A mean or sd given here stays in kept and serves later calls that omit it.
  if (mean) kept.cdf_mean = *mean;
  if (sd) kept.cdf_sd = *sd;
  double p = 0.0, q = 0.0, bound = 0.0;
  std::int32_t status = 0;
  CDFNORMAL(1, p, q, x, kept.cdf_mean, kept.cdf_sd, status, bound);
  if (status != 0) {
    fio::write_list(fio::kStdout, "Parameters for NORMALCDF incorrect");
    stop_failed();
  }
  return p;
}

double NORMAL_INVCDF(NormalKept& kept, double& p, std::optional<double> mean,
                     std::optional<double> sd) {
  if (mean) kept.inv_mean = *mean;
  if (sd) kept.inv_sd = *sd;
  constexpr double upper = 0.9999999999;
  constexpr double lower = static_cast<double>(1e-10f);
  // p is a reference, so the caller sees the clamped value: p = 0 comes back as about 1e-10.
  // Without the clamp CDFNORMAL would refuse p = 0, and also p = 1 because q would be 0.
  if (p > upper) {
    p = upper;
  } else if (p < lower) {
    p = lower;
  }
  double q = 1.0 - p, x = 0.0, bound = 0.0;
  std::int32_t status = 0;
  CDFNORMAL(2, p, q, x, kept.inv_mean, kept.inv_sd, status, bound);
  if (status != 0) {
    fio::write_list(fio::kStdout, "Parameters for NORMAL_INVCDF incorrect");
    stop_failed();
  }
  return x;
}

double NORMALPDF(double x) {
  return std::exp(-x * x / 2.0) * 0.3989422748506426;
}

}  // namespace zav::random
