/*
 * Evaluates the standard normal quantile, tails and density by rational and continued-fraction
 * approximations. The two quantile functions only supply coefficient tables to one template, which
 * does its arithmetic in their own precision. The distribution functions work on |x|, compute the
 * small tail beyond it, and then use symmetry to assign that tail and its complement to the proper
 * side. No state is kept between calls.
 */
#include "common/numeric/normal_dist.h"

#include <cmath>
#include <cstddef>
#include <span>

namespace zav {

namespace {

// AS 241 constants shared by both precisions.
constexpr double kSplit1 = 0.425;
constexpr double kSplit2 = 5.0;
// The square of kSplit1, so that const1 - q * q falls from 0.180625 at the median to 0 at the edge
// of the central region.
constexpr double kConst1 = 0.180625;
// Shifts the middle region's argument to start near zero: at the split the tail is 0.075 and
// sqrt(-ln 0.075) is about 1.609.
constexpr double kConst2 = 1.6;

// The polynomial with coefficients c (constant term first) at r, by Horner's rule.
template <class T>
T horner(std::span<const T> c, T r) {
  // Needs at least one coefficient; the last is the leading one. For c = {1, 2, 3} and r = 2, v
  // goes 3, 8, 17.
  T v = c.back();
  for (std::size_t k = c.size() - 1; k-- > 0;) v = v * r + c[k];
  return v;
}

// Rational approximations of AS 241: a/b in the central region, c/d for
// sqrt(-ln p) up to kSplit2, e/f beyond. Denominators start with their 1.
template <class T>
struct QuantileTables {
  // Views only: the arrays behind them must outlive the evaluation. Their lengths set the
  // polynomial degrees, so numerator and denominator may differ.
  std::span<const T> a, b, c, d, e, f;
};

// AS 241 evaluated throughout in the precision T.
template <class T>
T normal_quantile(T p, std::int32_t& fault, const QuantileTables<T>& t) {
  constexpr T split1 = static_cast<T>(kSplit1), split2 = static_cast<T>(kSplit2);
  constexpr T const1 = static_cast<T>(kConst1), const2 = static_cast<T>(kConst2);
  constexpr T zero = 0, one = 1, half = static_cast<T>(0.5);

  fault = 0;
  const T q = p - half;
  if (std::fabs(q) <= split1) {
    const T r = const1 - q * q;
    // The factor q makes the result odd about p = 0.5, where it is exactly 0.
    return q * horner(t.a, r) / horner(t.b, r);
  }
  // Takes the smaller of the two tails, so one pair of tables serves both sides. For p = 0.975 the
  // tail is 0.025, r becomes 1.921, and after the 1.6 shift the ratio gives about 1.96.
  T r = q < zero ? p : one - p;
  // Catches p <= 0 through r = p and p >= 1 through r = 1 - p, before the logarithm is taken.
  if (r <= zero) {
    fault = 1;
    return zero;
  }
  r = std::sqrt(-std::log(r));
  T value;
  // The limit 5 corresponds to a tail of exp(-25), about 1.4e-11.
  if (r <= split2) {
    r = r - const2;
    value = horner(t.c, r) / horner(t.d, r);
  } else {
    r = r - split2;
    value = horner(t.e, r) / horner(t.f, r);
  }
  // The ratio gives the distance from zero; the sign comes from the side of the median, so p =
  // 0.025 yields about -1.96.
  return q < zero ? -value : value;
}

// p = PHI(x) and q = 1 - PHI(x) from the tail beyond |x|.
void tails_of(double x, double tail, double& p, double& q) {
  // The small tail is stored as computed and only its complement is subtracted from 1, which keeps
  // its relative precision. For x = -2 and tail 0.02275, p = 0.02275 and q = 0.97725.
  if (x < 0.0) {
    p = tail;
    q = 1.0 - tail;
  } else {
    q = tail;
    p = 1.0 - tail;
  }
}

}  // namespace

float NORMAL_QUANTILE_SP(float p, std::int32_t& fault) {
  // PPND7 coefficients.
  static constexpr float a[] = {3.3871327179e+00f, 5.0434271938e+01f, 1.5929113202e+02f,
                                5.9109374720e+01f};
  static constexpr float b[] = {1.0f, 1.7895169469e+01f, 7.8757757664e+01f, 6.7187563600e+01f};
  static constexpr float c[] = {1.4234372777e+00f, 2.7568153900e+00f, 1.3067284816e+00f,
                                1.7023821103e-01f};
  static constexpr float d[] = {1.0f, 7.3700164250e-01f, 1.2021132975e-01f};
  static constexpr float e[] = {6.6579051150e+00f, 3.0812263860e+00f, 4.2868294337e-01f,
                                1.7337203997e-02f};
  static constexpr float f[] = {1.0f, 2.4197894225e-01f, 1.2258202635e-02f};
  // The braces fill QuantileTables by position, so the order a to f matters. The arrays are static
  // and so remain valid behind the spans.
  return normal_quantile<float>(p, fault, {a, b, c, d, e, f});
}

double NORMAL_QUANTILE_DP(double p, std::int32_t& fault) {
  // PPND16 coefficients.
  static constexpr double a[] = {3.3871328727963666080e0,  1.3314166789178437745e+2,
                                 1.9715909503065514427e+3, 1.3731693765509461125e+4,
                                 4.5921953931549871457e+4, 6.7265770927008700853e+4,
                                 3.3430575583588128105e+4, 2.5090809287301226727e+3};
  static constexpr double b[] = {1.0,
                                 4.2313330701600911252e+1,
                                 6.8718700749205790830e+2,
                                 5.3941960214247511077e+3,
                                 2.1213794301586595867e+4,
                                 3.9307895800092710610e+4,
                                 2.8729085735721942674e+4,
                                 5.2264952788528545610e+3};
  static constexpr double c[] = {1.42343711074968357734e0,  4.63033784615654529590e0,
                                 5.76949722146069140550e0,  3.64784832476320460504e0,
                                 1.27045825245236838258e0,  2.41780725177450611770e-1,
                                 2.27238449892691845833e-2, 7.74545014278341407640e-4};
  static constexpr double d[] = {1.0,
                                 2.05319162663775882187e0,
                                 1.67638483018380384940e0,
                                 6.89767334985100004550e-1,
                                 1.48103976427480074590e-1,
                                 1.51986665636164571966e-2,
                                 5.47593808499534494600e-4,
                                 1.05075007164441684324e-9};
  static constexpr double e[] = {6.65790464350110377720e0,  5.46378491116411436990e0,
                                 1.78482653991729133580e0,  2.96560571828504891230e-1,
                                 2.65321895265761230930e-2, 1.24266094738807843860e-3,
                                 2.71155556874348757815e-5, 2.01033439929228813265e-7};
  static constexpr double f[] = {1.0,
                                 5.99832206555887937690e-1,
                                 1.36929880922735805310e-1,
                                 1.48753612908506148525e-2,
                                 7.86869131145613259100e-4,
                                 1.84631831751005468180e-5,
                                 1.42151175831644588870e-7,
                                 2.04426310338993978564e-15};
  return normal_quantile<double>(p, fault, {a, b, c, d, e, f});
}

double NORMAL_TAIL(double x, bool upper) {
  constexpr double ltone = 7.0, utzero = 18.66, con = 1.28;
  // The central constants of this routine; NORMAL_CDF_PDF2 keeps its own.
  constexpr double a1 = 0.398942280444, a2 = 0.39990348504, a3 = 5.75885480458, a4 = 29.8213557807,
                   a5 = 2.62433121679, a6 = 48.6959930692, a7 = 5.92885724438;
  constexpr double b1 = 0.398942280385, b2 = 3.8052e-8, b3 = 1.00000615302, b4 = 3.98064794e-4,
                   b5 = 1.98615381364, b6 = 0.151679116635, b7 = 5.29330324926, b8 = 4.8385912808,
                   b9 = 15.1508972451, b10 = 0.742380924027, b11 = 30.789933034,
                   b12 = 3.99019417011;

  bool up = upper;
  double z = x;
  // The upper tail at -z equals the lower tail at z, so a negative x flips the side and the rest
  // handles z >= 0.
  if (z < 0.0) {
    up = !up;
    z = -z;
  }
  double value;
  // The upper tail is worth computing further out than its complement, which is already close to 1
  // at 7. For x = -8 with upper false, the flip asks for the upper tail at 8, about 6e-16, while x
  // = 8 with upper false returns exactly 1.
  if (z <= ltone || (up && z <= utzero)) {
    const double y = 0.5 * z * z;
    if (z > con) {
      value = b1 * std::exp(-y) /
              (z - b2 +
               b3 / (z + b4 + b5 / (z - b6 + b7 / (z + b8 - b9 / (z + b10 + b11 / (z + b12))))));
    } else {
      // Subtracts the area between 0 and z from one half, so z = 0 gives exactly 0.5. The other
      // branch computes the tail directly, avoiding a difference of nearly equal numbers.
      value = 0.5 - z * (a1 - a2 * y / (y + a3 - a4 / (y + a5 + a6 / (y + a7))));
    }
  } else {
    value = 0.0;
  }
  return up ? value : 1.0 - value;
}

void NORMAL_CDF_PDF(double x, double& p, double& q, double& pdf) {
  const double a = std::fabs(x);
  if (a > 37.0) {
    pdf = 0.0;
    if (x > 0.0) {
      p = 1.0;
      q = 0.0;
    } else {
      p = 0.0;
      q = 1.0;
    }
    return;
  }
  const double e = std::exp(-a * a / 2.0);
  // The divisor is the square root of 2 pi. pdf is set before the tail because the far branch
  // divides it by the continued fraction.
  pdf = e / 2.506628274631001;
  double tail;
  // Below this limit the tail is the exponential times a ratio of polynomials; at a = 0 the ratio
  // is 220.2.../440.4... = 0.5.
  if (a < 7.071) {
    const double n =
        ((((((0.03526249659989109 * a + 0.7003830644436881) * a + 6.37396220353165) * a +
            33.912866078383) *
               a +
           112.0792914978709) *
              a +
          221.2135961699311) *
             a +
         220.2068679123761);
    const double m =
        (((((((0.08838834764831845 * a + 1.755667163182642) * a + 16.06417757920695) * a +
             86.78073220294608) *
                a +
            296.5642487796737) *
               a +
           637.3336333788311) *
              a +
          793.8265125199484) *
             a +
         440.4137358247522);
    tail = e * n / m;
  } else {
    // The continued fraction for the tail over the density, cut off after a few levels with 0.65
    // closing the innermost one.
    tail = pdf / (a + 1.0 / (a + 2.0 / (a + 3.0 / (a + 4.0 / (a + 0.65)))));
  }
  tails_of(x, tail, p, q);
}

void NORMAL_CDF_PDF2(double x, double& p, double& q, double& pdf) {
  const double a = std::fabs(x);
  double tail;
  // With a zero tail, tails_of yields exactly 0 and 1 on the proper sides.
  if (a > 12.7) {
    pdf = 0.0;
    tail = 0.0;
  } else {
    const double y = x * x / 2.0;
    // This factor is also the leading constant of the outer fraction, so the tail below reuses
    // pdf. It makes the density at 0 equal to 0.398942280385.
    pdf = 0.398942280385 * std::exp(-y);
    if (a > 1.28) {
      tail = pdf /
             (a - 3.8052e-8 +
              1.00000615302 /
                  (a + 0.000398064794 +
                   1.98615381364 /
                       (a - 0.151679116635 +
                        5.29330324926 / (a + 4.8385912808 -
                                         15.1508972451 / (a + 0.742380924027 +
                                                          30.789933034 / (a + 3.99019417011))))));
    } else {
      tail = 0.5 -
             a * (0.398942280444 -
                  0.399903438504 * y /
                      (y + 5.75885480458 -
                       29.8213557808 / (y + 2.62433121679 + 48.6959930692 / (y + 5.92885724438))));
    }
  }
  tails_of(x, tail, p, q);
}

}  // namespace zav
