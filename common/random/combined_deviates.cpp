/*
 * Turns UNIDEV draws of the caller's generator into normal, exponential, gamma, chi-square,
 * uniform and multivariate normal deviates. STDNOR and EXP_DEVIATE feed the rejection steps of
 * STDGAM, on which GENCHI and GAMMA_DEVIATE are built. STDGAM keeps set-up values in gen.gamma, so
 * its calls share state as well as the stream. Rejection makes the number of draws vary, and
 * adding, dropping or reordering a draw changes every later deviate of the same stream.
 */
#include "common/random/combined_deviates.h"

#include <algorithm>
#include <cmath>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/memory/array1.h"
#include "common/random/fl_normal.h"
#include "common/random/mvn_parameters.h"
#include "common/random/random_stop.h"

namespace zav::random {

namespace {

// lambda(k) = sum_{i<=k} (ln 2)^i / i! of algorithm SA (1-based).
constexpr float kLambda[9] = {0.0f,       0.6931472f, 0.9333737f, 0.9888778f, 0.9984959f,
                              0.9998293f, 0.9999833f, 0.9999986f, 0.9999999f};

// q(v) of algorithm GD for the normal deviate t, with v = t/(s + s).
float gd_q(const GammaKept& k, float t) {
  constexpr float a1 = 0.3333333f, a2 = -0.250003f, a3 = 0.2000062f, a4 = -0.1662921f,
                  a5 = 0.1423657f, a6 = -0.1367177f, a7 = 0.1233795f;
  const float v = t / (k.s + k.s);
  // Near v = 0 the closed form would subtract nearly equal terms, so a series in v takes over
  // there. The logarithm below needs v > -1, which the callers ensure.
  if (std::fabs(v) <= 0.25f)
    return k.q0 +
           0.5f * t * t * ((((((a7 * v + a6) * v + a5) * v + a4) * v + a3) * v + a2) * v + a1) * v;
  return k.q0 + (k.s2 + k.s2) * std::log(1.0f + v) + (0.25f * t - k.s) * t;
}

}  // namespace

float STDNOR(CombinedGenerator& gen) {
  return fl_normal(kFlTablesS, [&gen] { return gen.UNIDEV(); });
}

float EXP_DEVIATE(CombinedGenerator& gen) {
  float a = 0.0f;
  float u = gen.UNIDEV();
  for (;;) {
    // Each doubling that stays at or below 1 adds ln 2. For u = 0.3: 0.6 adds 0.693, 1.2 ends the
    // loop, and the remainder 0.2 gives 0.893.
    u = u + u;
    if (u > 1.0f) break;
    a = a + kLambda[1];
  }
  u = u - 1.0f;
  if (u <= kLambda[1]) return a + u;
  // A draw that is a power of two doubles to exactly 1 and leaves u = 1,
  // above every lambda(i) in single precision; the table ends at lambda(8),
  // so the search stops there.
  int i = 1;
  float m = gen.UNIDEV();
  do {
    const float v = gen.UNIDEV();
    m = std::min(m, v);
    ++i;
  } while (u > kLambda[i] && i < 8);
  return a + m * kLambda[1];
}

float STDGAM(CombinedGenerator& gen, float a) {
  // Written as a negation so that a NaN shape stops here too.
  if (!(a > 0.0f)) {
    fio::write_list(fio::kStdout, "STDGAM: shape parameter =", a, " <= 0");
    stop_failed();
  }
  GammaKept& k = gen.gamma;
  if (a < 1.0f) {
    // Algorithm GS.
    k.aa = 0.0f;
    k.b = 1.0f + 0.3678794f * a;
    for (;;) {
      // p is spread over 0..b and 1 splits the cases: below it the candidate p^(1/a) is under 1,
      // from it on the logarithmic tail starts at x = 1.
      const float p = k.b * gen.UNIDEV();
      if (p < 1.0f) {
        const float x = std::exp(std::log(p) / a);
        if (!(EXP_DEVIATE(gen) < x)) return x;
      } else {
        const float x = -std::log((k.b - p) / a);
        if (!(EXP_DEVIATE(gen) < (1.0f - a) * std::log(x))) return x;
      }
    }
  }
  // Algorithm GD.
  if (a != k.aa) {
    k.aa = a;
    k.s2 = a - 0.5f;
    k.s = std::sqrt(k.s2);
    k.d = 5.656854f - 12.0f * k.s;
  }
  float t = STDNOR(gen);
  float x = k.s + 0.5f * t;
  if (t >= 0.0f) return x * x;
  float u = gen.UNIDEV();
  // Both sides are negative, as s >= 0.707 makes d at most about -2.83. For a = 1 and t = -0.5
  // this accepts from u = 0.044 on, without computing q.
  if (k.d * u <= t * t * t) return x * x;
  if (a != k.aaa) {
    constexpr float q1 = 0.04166669f, q2 = 0.02083148f, q3 = 0.00801191f, q4 = 0.00144121f,
                    q5 = -0.00007388f, q6 = 0.00024511f, q7 = 0.0002424f;
    k.aaa = a;
    const float r = 1.0f / a;
    k.q0 = ((((((q7 * r + q6) * r + q5) * r + q4) * r + q3) * r + q2) * r + q1) * r;
    if (a <= 3.686f) {
      k.b = 0.178f * k.s2 + 0.463f + k.s;
      k.si = 1.235f;
      k.c = 0.195f / k.s - 0.079f + 0.16f * k.s;
    } else if (a <= 13.022f) {
      k.b = 0.0076f * k.s2 + 1.654f;
      k.si = 1.68f / k.s + 0.275f;
      k.c = 0.062f / k.s + 0.024f;
    } else {
      k.b = 1.77f;
      k.si = 0.75f;
      k.c = 0.1515f / k.s;
    }
  }
  // 1 + v equals x / s, so a positive x is what keeps gd_q's logarithm defined.
  if (x > 0.0f) {
    const float q = gd_q(k, t);
    if (std::log(1.0f - u) <= q) return x * x;
  }
  constexpr float e1 = 1.0f, e2 = 0.4999897f, e3 = 0.166829f, e4 = 0.0407753f, e5 = 0.010293f;
  for (;;) {
    const float e = EXP_DEVIATE(gen);
    u = gen.UNIDEV();
    // Maps u to -1..1: its sign picks the side of the double exponential candidate, its size
    // serves again in the acceptance test.
    u = (u - 1.0f) + u;
    t = u >= 0.0f ? k.b + k.si * e : k.b - k.si * e;
    // With s >= 0.707 this bound keeps v above -0.51, inside gd_q's domain.
    if (t < -0.7187449f) continue;
    const float q = gd_q(k, t);
    if (q <= 0.0f) continue;
    // w is exp(q) - 1; the polynomial avoids the cancellation at small q.
    const float w =
        q <= 0.5f ? ((((e5 * q + e4) * q + e3) * q + e2) * q + e1) * q : std::exp(q) - 1.0f;
    if (k.c * std::fabs(u) > w * std::exp(e - 0.5f * t * t)) continue;
    x = k.s + 0.5f * t;
    return x * x;
  }
}

float GENCHI(CombinedGenerator& gen, float df) {
  if (df <= 0.0f) {
    fio::write_list(fio::kStdout, "DF <= 0 in GENCHI - ABORT");
    fio::write_list(fio::kStdout, "Value of DF: ", df);
    stop_with_message("DF <= 0 in GENCHI - ABORT");
  }
  return 2.0f * STDGAM(gen, df / 2.0f);
}

// Here a is the divisor and r the shape, unlike STDGAM's own a: a = 2, r = 3 gives mean 1.5.
float GAMMA_DEVIATE(CombinedGenerator& gen, float a, float r) {
  return STDGAM(gen, r) / a;
}

float GENUNF(CombinedGenerator& gen, float low, float high) {
  if (low > high) {
    fio::write_list(fio::kStdout, "LOW > HIGH in GENUNF: LOW ", low, " HIGH: ", high);
    fio::write_list(fio::kStdout, "Abort");
    stop_with_message("LOW > High in GENUNF - Abort");
  }
  return low + (high - low) * gen.UNIDEV();
}

float NORMAL_DEVIATE_SP(CombinedGenerator& gen, float av, float sd) {
  return sd * STDNOR(gen) + av;
}

void SETGMN_SP(dense::VecRef<const float> meanv, dense::MatRef<float> covm, std::int32_t p,
               dense::VecRef<float> parm) {
  set_mvn_parameters<float>(meanv, covm, p, parm);
}

void MVN_DEVIATE_SP(CombinedGenerator& gen, dense::VecRef<const float> parm, dense::VecRef<float> x,
                    dense::VecRef<float> work) {
  mvn_deviate<float>(parm, x, work, [&gen] { return STDNOR(gen); });
}

void MVN_COV_DEVIATE_SP(CombinedGenerator& gen, dense::VecRef<const float> meanv,
                        dense::MatRef<float> covm, std::int32_t p, dense::VecRef<float> x) {
  // One element plus p means plus a triangle of p(p+1)/2: 10 for p = 3. Widening before the
  // product prevents 32-bit overflow.
  const std::int64_t len = p > 0 ? static_cast<std::int64_t>(p) * (p + 3) / 2 + 1 : 1;
  Array1<float> parm(len, 0.0f), work(p > 0 ? p : 0, 0.0f);
  SETGMN_SP(meanv, covm, p, parm);
  MVN_DEVIATE_SP(gen, parm, x, work);
}

void SCHOL(dense::MatRef<float> a, std::int32_t /*lda*/, std::int32_t n, std::int32_t& info) {
  info = upper_cholesky(a, n);
}

}  // namespace zav::random
