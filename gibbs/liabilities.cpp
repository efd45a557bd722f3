/*
 * Redraws, record by record, the unobserved continuous values behind categorical, binary and
 * censored traits and stores them in Y_M, where the next round's right-hand sides read them. A
 * pass makes one RecordLatent and, for each record, fills it with the fitted values eta and the
 * residuals e from the current solutions, then with flags, categories and bounds. TRUNCLIAB then
 * replaces the residuals of the latent traits one at a time, each conditional on the record's
 * others, and the pass writes eta + e back for the traits it owns. The residuals must be filled
 * before TRUNCLIAB runs, since they are what it conditions on.
 */
#include "gibbs/liabilities.h"

#include <limits>

#include "common/numeric/ipos_packed.h"
#include "common/numeric/sweep_packed.h"
#include "common/random/entry_points.h"
#include "common/random/truncated_normal.h"

namespace zav::gibbs {

namespace {

// Finite lower limit given to GEN_TRUNC_NORMAL when only the upper limit matters.
constexpr double kMinusInfinity = -99999.0;

const CatTrait* categorical(const QornState& st, std::int32_t t) {
  for (const CatTrait& c : st.catstr)
    if (c.trait == t) return &c;
  return nullptr;
}

// Traits without a catstr entry keep -1, which TRUNCLIAB rejects as a category. Rows of catobs
// follow the order of catstr, not the trait numbers.
void record_categories(const QornState& st, std::int32_t v, RecordLatent& x) {
  for (std::int32_t& c : x.category) c = -1;
  for (std::size_t i = 0; i < st.catstr.size(); ++i)
    x.category[static_cast<std::size_t>(st.catstr[i].trait - 1)] =
        st.catobs(static_cast<std::int64_t>(i) + 1, v);
}

// With no interval data held, the bounds in x stay as they were.
void record_interval(const QornState& st, std::int32_t v, RecordLatent& x) {
  if (st.rec.Y_MMIN.size() == 0) return;
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    x.lower(t) = st.rec.Y_MMIN(t, v);
    x.upper(t) = st.rec.Y_MMAX(t, v);
  }
}

}  // namespace

RecordLatent make_latent(const QornState& st) {
  const std::int32_t n = st.NT;
  RecordLatent x;
  x.e.assign(n, 0.0);
  x.eta.assign(n, 0.0);
  x.flag.assign(static_cast<std::size_t>(n), 0);
  x.susceptible.assign(static_cast<std::size_t>(n), 0);
  x.category.assign(static_cast<std::size_t>(n), -1);
  x.lower.assign(n, 0.0f);
  x.upper.assign(n, 0.0f);
  x.list.reserve(static_cast<std::size_t>(n));
  // Packed lower triangle of order n + 1, the extra row holding the residuals: n = 3 needs 4*5/2 =
  // 10 elements.
  x.P.assign(static_cast<std::int64_t>(n + 1) * (n + 2) / 2, 0.0);
  x.swept.assign(n + 1, 0);
  return x;
}

// A tiny double can round to 0 as a float, and 1e-50 does; the smallest normal float of the right
// sign replaces it, so the stored value never lands on 0 or across it.
float on_side(double value, bool positive) {
  const float y = static_cast<float>(value);
  if (positive && !(y > 0.0f)) return std::numeric_limits<float>::min();
  if (!positive && !(y < 0.0f)) return -std::numeric_limits<float>::min();
  return y;
}

void record_residuals(const QornState& st, std::int32_t v, Array1<double>& eta, Array1<double>& e) {
  const RecordBuffersGibbs& b = st.rec;
  eta.fill(0.0);
  for (std::int32_t u = 1; u <= b.M_M(v); ++u)
    eta(b.XD_M[1](u, v)) += st.sol(b.XD_M[0](u, v)) * b.ZD_M(u, v);
  const bool wgt = st.weighted();
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    e(t) = b.Y_M(t, v) - eta(t);
    if (wgt) e(t) *= b.WV_SQRT_M(t, v);
  }
}

namespace {

// Mean and variance of residual t of the record given its other residuals:
// the bordered matrix of R and e swept at every pivot but t.
void conditional_moments(RecordLatent& x, std::int32_t n, std::int32_t t, const Array2<double>& R,
                         double& mu, double& var) {
  if (n == 1) {
    // Nothing to condition on: the negated zero border and R itself, as the
    // unswept bordered matrix gives them.
    mu = -0.0;
    var = R(1, 1);
    return;
  }
  const std::int32_t n1 = n + 1;
  // Arrays already sized by make_latent are reused; only an x of another size is reallocated.
  if (x.P.size() != static_cast<std::int64_t>(n1) * (n1 + 1) / 2) {
    x.P.assign(static_cast<std::int64_t>(n1) * (n1 + 1) / 2, 0.0);
    x.swept.assign(n1, 0);
  }
  Array1<double>& P = x.P;
  Array1<std::uint8_t>& swept = x.swept;
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= i; ++j) P(IPOS_PACKED(i, j)) = R(i, j);
  for (std::int32_t j = 1; j <= n; ++j) P(IPOS_PACKED(n1, j)) = x.e(j);
  // Trait t's own residual must not enter its mean. With its border at 0, the sweeps leave minus
  // the conditional mean there and the conditional variance on the diagonal. For R = (2 1; 1 4), t
  // = 1 and e(2) = 2, the border ends at -0.5, so mu = 0.5 and var = 2 - 1/4 = 1.75.
  P(IPOS_PACKED(n1, t)) = 0.0;
  P(IPOS_PACKED(n1, n1)) = 0.0;
  swept.fill(0);
  for (std::int32_t k = 1; k <= n; ++k) {
    if (k == t) continue;
    double pivot = 0.0;
    std::int32_t ier = 0;
    SWEEP_PACKED(k, P, n1, sweep_tolerance(R(k, k)), swept, pivot, ier);
  }
  mu = -P(IPOS_PACKED(n1, t));
  var = P(IPOS_PACKED(t, t));
}

// e(t) drawn so that eta(t) + e(t) lies on the given side of 0.
double sided_draw(QornState& st, double eta, double mu, double var, bool positive) {
  // Both sides use a draw bounded from above; the positive side is mirrored. With eta = 0.3, a
  // draw d < 0.3 around -mu gives e = -d > -0.3, hence eta + e > 0.
  random::CombinedGenerator& g = st.rng.combined;
  random::NormalKept& k = st.rng.normal;
  return positive ? -random::GEN_TRUNC_NORMAL(g, k, kMinusInfinity, eta, -mu, var)
                  : random::GEN_TRUNC_NORMAL(g, k, kMinusInfinity, -eta, mu, var);
}

}  // namespace

void TRUNCLIAB(QornState& st, RecordLatent& x, std::int32_t pattern, const Array2<double>& R) {
  const std::int32_t n = st.NT;
  std::vector<std::int32_t>& list = x.list;
  list.clear();
  for (std::int32_t t = 1; t <= n; ++t) {
    const std::int32_t c = st.type_of(t);
    // Trait 1 sits in the highest of the n bits: for n = 3, pattern 5 (binary 101) marks traits 1
    // and 3 as observed.
    const bool obs = ((static_cast<std::uint32_t>(pattern) >> (n - t)) & 1u) != 0;
    if (((c == 3 || c == 4 || c == 7 || c == 8) && obs) ||
        (c == 2 && x.flag[static_cast<std::size_t>(t - 1)]))
      list.push_back(t);
  }
  // Each new residual goes into x.e at once, so later traits in the list condition on it. Changing
  // the order changes both the conditioning and the use of random numbers.
  for (const std::int32_t t : list) {
    double mu = 0.0, var = 0.0;
    conditional_moments(x, n, t, R, mu, var);
    const double eta = x.eta(t);
    const bool flag = x.flag[static_cast<std::size_t>(t - 1)] != 0;
    random::CombinedGenerator& g = st.rng.combined;
    random::NormalKept& k = st.rng.normal;
    auto sided = [&](bool positive) { return sided_draw(st, eta, mu, var, positive); };
    double e = 0.0;
    switch (st.type_of(t)) {
      case 2:
        // Limits are for the trait value, whereas the draw is a residual, hence the subtraction of
        // eta.
        e = random::GEN_TRUNC_NORMAL(g, k, x.lower(t) - eta, x.upper(t) - eta, mu, var);
        break;
      case 3: {
        const CatTrait* c = categorical(st, t);
        const std::int32_t cat = x.category[static_cast<std::size_t>(t - 1)];
        if (c == nullptr || cat < 1 || cat > c->ncat) continue;  // no category: keeps its value
        // Category c lies between thr[c-1] and thr[c]. With limits 0 and 1 and eta = 0.5, e is
        // drawn between -0.5 and 0.5.
        e = random::GEN_TRUNC_NORMAL(g, k, c->thr[static_cast<std::size_t>(cat - 1)] - eta,
                                     c->thr[static_cast<std::size_t>(cat)] - eta, mu, var);
        break;
      }
      case 7:
        // Only a susceptible record is tied to a side of 0; otherwise the draw is from the
        // untruncated conditional normal.
        e = x.susceptible[static_cast<std::size_t>(t - 1)] ? sided(flag)
                                                           : random::NORMAL_DEV(g, mu, var);
        break;
      default:  // 4, 8
        e = sided(flag);
        break;
    }
    x.e(t) = e;
  }
}

// Variant for the observed traits of a single type code, the side coming from input instead of the
// flags. The caller must have filled x.eta and x.e.
void TRUNCLIAB_PATTERN(QornState& st, RecordLatent& x, std::int32_t pattern,
                       const Array2<double>& R, std::int32_t code, const Array1<double>& input) {
  const std::int32_t n = st.NT;
  const double below = code == 5 ? 1e-5 : 0.0;
  for (std::int32_t t = 1; t <= n; ++t) {
    const bool obs = ((static_cast<std::uint32_t>(pattern) >> (n - t)) & 1u) != 0;
    if (!obs || st.type_of(t) != code) continue;
    double mu = 0.0, var = 0.0;
    conditional_moments(x, n, t, R, mu, var);
    // A value equal to the limit counts as positive: an input of 0 gives the negative side for
    // code 5 but the positive side for other codes.
    x.e(t) = sided_draw(st, x.eta(t), mu, var, !(input(t) < below));
  }
}

void LIABSAMP4(QornState& st, std::int32_t& status) {
  status = 0;
  RecordLatent x = make_latent(st);
  RecordBuffersGibbs& b = st.rec;
  for (std::int32_t v = 1; v <= st.NOBS; ++v) {
    record_residuals(st, v, x.eta, x.e);
    for (std::int32_t t = 1; t <= st.NT; ++t)
      x.flag[static_cast<std::size_t>(t - 1)] =
          st.type_of(t) == 4 ? st.BIN_OBS(t, v) : (b.Y_M(t, v) > 0.0f);
    record_categories(st, v, x);
    record_interval(st, v, x);
    TRUNCLIAB(st, x, b.ISIT_M(v), st.RCOV[static_cast<std::size_t>(b.IRESG_M(v) - 1)]);
    // Only types 3 and 4 are written back. The side of a type 4 trait comes from BIN_OBS, so the
    // stored liability can be overwritten each round without losing the observation.
    for (std::int32_t t = 1; t <= st.NT; ++t) {
      const std::int32_t c = st.type_of(t);
      if (c == 3)
        b.Y_M(t, v) = static_cast<float>(x.eta(t) + x.e(t));
      else if (c == 4 && st.observed(v, t))
        b.Y_M(t, v) = on_side(x.eta(t) + x.e(t), st.BIN_OBS(t, v) != 0);
    }
  }
}

// GIBSCAN calls this after the other latent draws, so the residuals here already reflect the
// liabilities they stored in Y_M.
void CENSAMP(QornState& st, std::int32_t& status) {
  status = 0;
  RecordLatent x = make_latent(st);
  RecordBuffersGibbs& b = st.rec;
  for (std::int32_t v = 1; v <= st.NOBS; ++v) {
    record_residuals(st, v, x.eta, x.e);
    for (std::int32_t t = 1; t <= st.NT; ++t) {
      const std::int32_t c = st.type_of(t);
      bool f = false;
      if (c == 2)
        f = b.CENS_M(t, v) != 0;
      else if (c == 4)
        f = st.BIN_OBS(t, v) != 0;
      else if (c == 8)
        f = b.Y_M(t, v) > 0.0f;
      x.flag[static_cast<std::size_t>(t - 1)] = f ? 1 : 0;
    }
    record_categories(st, v, x);
    record_interval(st, v, x);
    TRUNCLIAB(st, x, b.ISIT_M(v), st.RCOV[static_cast<std::size_t>(b.IRESG_M(v) - 1)]);
    // TRUNCLIAB may also have redrawn binary or categorical residuals of the record; those serve
    // only as conditioning values and are dropped, and uncensored values keep their data.
    for (std::int32_t t = 1; t <= st.NT; ++t)
      if (st.type_of(t) == 2 && b.CENS_M(t, v) != 0)
        b.Y_M(t, v) = static_cast<float>(x.eta(t) + x.e(t));
  }
}

}  // namespace zav::gibbs
