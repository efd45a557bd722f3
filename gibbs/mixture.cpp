/*
 * Draws the latent binary states of mixture indicators and cure models, and turns the draws into
 * proportions, membership probabilities and output files. mixture_setup must come first, since it
 * sizes the arrays that the rest fills. VELKO_MIX walks the records for code 5 and calls MIXLIAB;
 * LIABSAMP78 collects predictions until the last record of a sequence lets it settle
 * susceptibility and redraw the whole sequence. Both leave the round's proportions in m_pi, which
 * mixing_proportions_round has to add up before the next draw clears them. The end-of-chain
 * routines turn the sums and membership counts into means, deviations and files.
 */
#include "gibbs/mixture.h"

#include <cmath>
#include <vector>

#include "common/fio/list_output.h"
#include "common/fio/stream.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/memory/checked_alloc.h"
#include "common/numeric/ipos_packed.h"
#include "common/numeric/normal_dist.h"
#include "common/numeric/sweep_packed.h"
#include "common/random/entry_points.h"
#include "common/random/truncated_normal.h"
#include "gibbs/liabilities.h"
#include "gibbs/qorn_listing.h"
#include "gibbs/record_print.h"
#include "gibbs/round_output.h"

namespace zav::gibbs {

namespace {

// The quadratic form e'Ae, summed over both triangles, so A must be filled in full and not only in
// its lower half.
double quad(const Array1<double>& e, const Array2<double>& A, std::int32_t n) {
  double s = 0.0;
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t j = 1; j <= n; ++j) s += e(i) * A(i, j) * e(j);
  return s;
}

double phi(double x) {
  double p = 0, q = 0, pdf = 0;
  NORMAL_CDF_PDF(x, p, q, pdf);
  return p;
}

// Divides in place, so it may run only once after each count: 30 records of 120 observed become
// 0.25. A trait without observed records is left as it is, which avoids a division by zero.
void divide_by_counts(QornState& st, bool only_mixture) {
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    const modelinfo::ModelRecord& m = st.mi.MODEL(t);
    if (only_mixture && !m.l_mixture) continue;
    if (m.n_obs > 0) st.m_pi(t) /= m.n_obs;
  }
}

// f(trait) for every mixture entry of the records that is switched on
// (the record is in component 1 of that trait).
template <class F>
void for_component_entries(const QornState& st, F&& f) {
  // XD_M[5] names the indicator trait that governs an entry, and a value of 0 or less means none
  // does. f receives the trait the entry acts on, XD_M[1], not the indicator.
  const RecordBuffersGibbs& b = st.rec;
  for (std::int32_t v = 1; v <= st.NOBS; ++v)
    for (std::int32_t u = 1; u <= b.M_M(v); ++u)
      if (b.XD_M[5](u, v) > 0 && b.ZD_M(u, v) > static_cast<double>(1.0e-4f)) f(b.XD_M[1](u, v));
}

// Code 7 alone is enough to need the arrays, because LIABSAMP78 counts its liabilities in them
// too.
bool mixture_codes(const QornState& st) {
  return st.has_type(5) || st.has_type(7) || st.has_type(8);
}

}  // namespace

void mixture_setup(QornState& st) {
  if (!mixture_codes(st)) return;
  const std::int32_t NT = st.NT, N = st.NOBS;
  constexpr std::string_view q = "QORN";
  checked_alloc_with(st.run, q, "M_PI", 3 * std::int64_t{NT}, [&] {
    st.m_pi.assign(NT, 0.0);
    st.m_pi_s.assign(NT, 0.0);
    st.m_pi_ss.assign(NT, 0.0);
  });
  checked_alloc_with(st.run, q, "TAU_STAT", NT, [&] {
    // Only code-5 traits get vectors of length N; the elements of other traits stay empty and must
    // not be indexed by record.
    st.TAU_STAT.assign(static_cast<std::size_t>(NT), {});
    for (std::int32_t t = 1; t <= NT; ++t)
      if (st.type_of(t) == 5) {
        st.TAU_STAT[static_cast<std::size_t>(t - 1)].SUM.assign(N, 0.0);
        st.TAU_STAT[static_cast<std::size_t>(t - 1)].SS.assign(N, 0.0);
      }
  });
  checked_alloc_with(st.run, q, "MIXZ_COUNT", 2 * static_cast<std::int64_t>(NT) * N, [&] {
    st.MIXZ_COUNT.assign(NT, N, 0);
    st.MIXZ_LAST.assign(NT, N, 0);
  });
  st.l_mix_z.assign(NT, 0);
  st.mixz_rounds = 0;
  // Narrower than the test at the top: with code 7 alone the arrays exist, but no initial
  // proportions are counted here and the summary prints nothing.
  st.mixture = st.has_type(5) || st.has_type(8);
  if (!st.mixture) return;
  // Initial proportions: the records whose mixture entries are switched on.
  for_component_entries(st, [&](std::int32_t t) { st.m_pi(t) += 1.0; });
  divide_by_counts(st, true);
}

std::int32_t component_records(const QornState& st, std::int32_t t) {
  std::int32_t n = 0;
  for_component_entries(st, [&](std::int32_t k) { n += k == t ? 1 : 0; });
  return n;
}

// Each indicator is drawn from its normal distribution given the residuals of the observed other
// traits and of the indicators already redrawn. The moments come from sweeping a packed matrix of
// order NT + 1 whose last row holds the residuals.
void MIXLIAB(QornState& st, Array1<double>& e, const Array1<double>& eta,
             const std::vector<std::uint8_t>& z, std::int32_t pattern, const Array2<double>& R) {
  const std::int32_t n = st.NT, n1 = n + 1;
  // Trait 1 is the highest bit of the pattern: with three traits, pattern 5 means that traits 1
  // and 3 are observed.
  auto bit = [&](std::int32_t t) { return std::uint32_t{1} << (n - t); };
  std::vector<std::int32_t> list;
  auto u = static_cast<std::uint32_t>(pattern);
  for (std::int32_t t = 1; t <= n; ++t)
    if (st.type_of(t) == 5 && (u & bit(t)) != 0) list.push_back(t);
  // All indicators leave the conditioning set first, so that none is drawn given an outdated
  // residual; each returns once its new value is in e.
  for (const std::int32_t t : list) u &= ~bit(t);
  Array1<double> P(static_cast<std::int64_t>(n1) * (n1 + 1) / 2, 0.0);
  Array1<std::uint8_t> swept(n1, 0);
  for (const std::int32_t t : list) {
    for (std::int32_t k = 1; k <= n; ++k)
      if ((u & bit(k)) == 0) e(k) = 0.0;
    // P is rebuilt for each indicator because the sweeps overwrite it and the conditioning set has
    // grown since the last one.
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t j = 1; j <= i; ++j) P(IPOS_PACKED(i, j)) = R(i, j);
    for (std::int32_t j = 1; j <= n; ++j) P(IPOS_PACKED(n1, j)) = e(j);
    // The target's own residual must not enter its mean, so its place in the last row starts at 0
    // and collects only the regression on the swept traits.
    P(IPOS_PACKED(n1, t)) = 0.0;
    P(IPOS_PACKED(n1, n1)) = 0.0;
    swept.fill(0);
    for (std::int32_t k = 1; k <= n; ++k) {
      if ((u & bit(k)) == 0) continue;
      double pivot = 0.0;
      std::int32_t ier = 0;
      SWEEP_PACKED(k, P, n1, sweep_tolerance(R(k, k)), swept, pivot, ier);
    }
    // After the sweeps the last row holds minus the regression, hence the sign. With unit
    // variances, covariance 0.5 and a residual of 0.8 in the other trait, mu is 0.4 and var is
    // 0.75.
    const double mu = -P(IPOS_PACKED(n1, t)), var = P(IPOS_PACKED(t, t));
    // eta + e changes sign at e = -eta. The floor keeps this bound above the lower limit of
    // -9999999 used in the draws, so the interval is not empty for a very large eta.
    const double a = std::max(-eta(t), -9999990.0);
    // Component 0 needs e below -eta. Component 1 needs e above it and is drawn as the mirror
    // image: mean and bound change sign, and so does the result.
    if (!z[static_cast<std::size_t>(t - 1)])
      e(t) = random::GEN_TRUNC_NORMAL(st.rng.combined, st.rng.normal, -9999999.0, a, mu, var);
    else
      e(t) = -random::GEN_TRUNC_NORMAL(st.rng.combined, st.rng.normal, -9999999.0, -a, -mu, var);
    u |= bit(t);
  }
  // Residuals become liabilities only after the last draw, because the draws above condition on
  // residuals.
  for (const std::int32_t t : list) e(t) = eta(t) + e(t);
}

void VELKO_MIX(QornState& st, std::int32_t round, std::int32_t& status) {
  status = 0;
  const std::int32_t NT = st.NT, NR = st.NRAMAT;
  if (st.IPRINT > 1 && round <= 3) free_line("velko_mix - round:", round);
  const bool stored = st.stored_round(round);
  // Without a second residual group both components share one inverse and one determinant factor,
  // which then cancels from tau.
  const Array2<double>& A1 = st.RCOVI[0];
  const Array2<double>& A2 = st.G < 2 ? A1 : st.RCOVI[1];
  const double d0 = st.IDET_RVAR(NR + 1), d1 = st.G < 2 ? d0 : st.IDET_RVAR(NR + 2);
  if (st.G >= 2)
    for (std::int32_t g = 1; g <= st.G; ++g) st.hetgr_n_obs(g) = 0;
  // MIXZ_LAST and m_pi describe this round alone, while MIXZ_COUNT runs on over the stored rounds.
  st.MIXZ_LAST.fill(0);
  st.m_pi.fill(0.0);
  RecordBuffersGibbs& b = st.rec;
  Array1<double> eta(NT, 0.0), e(NT, 0.0), e0(NT, 0.0), e1(NT, 0.0), w(NT, 0.0);
  std::vector<std::uint8_t> z(static_cast<std::size_t>(NT), 0);
  for (std::int32_t v = 1; v <= st.NOBS; ++v) {
    if (st.IPRINT > 1 && v <= 10 && round <= 3) VELKO_XD_PRINT(st, "VELKO_MIX", v, 6);
    if (st.IPRINT > 1 && v <= 3 && round <= 3) free_line("Computing residuals for liabilities");
    record_residuals(st, v, eta, e);
    // e1 and e0 are the residuals the record would have in component 1 and in component 0. The
    // current entries are already part of e, so only one of the two is adjusted: with an entry on,
    // a residual of 2.0 and a solution of 0.5, e1 stays 2.0 and e0 becomes 2.5.
    e1 = e;
    e0 = e;
    for (std::int32_t u = 1; u <= b.M_M(v); ++u) {
      if (b.XD_M[5](u, v) <= 0) continue;
      const double x = st.sol(b.XD_M[0](u, v));
      if (b.ZD_M(u, v) < static_cast<double>(1e-5f))
        e1(b.XD_M[1](u, v)) -= x;
      else
        e0(b.XD_M[1](u, v)) += x;
    }
    st.l_mix_z.fill(0);
    // Indicators not yet reached in the loop below keep the side of their current value when
    // MIXLIAB redraws them along with trait t.
    for (std::int32_t t = 1; t <= NT; ++t)
      z[static_cast<std::size_t>(t - 1)] = b.Y_M(t, v) > 0.0f ? 1 : 0;
    for (std::int32_t t = 1; t <= NT; ++t) {
      if (st.type_of(t) != 5) continue;
      // The prior chance of component 1 is the chance that a liability with mean eta and unit
      // variance lies above 0.
      const double p = phi(eta(t)), q = 1.0 - p;
      const double f1 = std::exp(-quad(e1, A2, NT) / 2.0) * d1 * p;
      const double f0 = std::exp(-quad(e0, A1, NT) / 2.0) * d0 * q;
      // Bayes' rule for the two components. With eta 0, equal determinants and quadratic forms of
      // 1 and 3 for components 1 and 0, f1 / f0 is e, so tau is about 0.731.
      double tau = f1 / (f0 + f1);
      if (!std::isfinite(tau)) {
        // Both densities underflowed: the same ratio from their logarithms.
        const double l1 = -quad(e1, A2, NT) / 2.0 + std::log(d1 * p);
        const double l0 = -quad(e0, A1, NT) / 2.0 + std::log(d0 * q);
        // Quadratic forms of 1600 and 1602 make both exponentials 0 and the quotient 0 / 0; here
        // l0 - l1 = -1 still gives 0.731.
        tau = 1.0 / (1.0 + std::exp(l0 - l1));
      }
      if (stored) {
        TauStat& ts = st.TAU_STAT[static_cast<std::size_t>(t - 1)];
        // The probability itself is summed, not the component drawn from it; write_tau_post_mean
        // needs both the sum and the sum of squares.
        ts.SUM(v) += tau;
        ts.SS(v) += tau * tau;
      }
      const double u = random::UNIFORM_AB(st.rng.combined);
      if (st.IPRINT > 0 && v <= 10 && round <= 3) free_line("tau,a1: ", tau, u);
      const bool in1 = u <= tau;
      z[static_cast<std::size_t>(t - 1)] = in1 ? 1 : 0;
      // Switching the entries moves the record into its new component for whatever reads ZD_M
      // next. The flag is set on the trait the entry acts on, which is the one counted into m_pi
      // below.
      for (std::int32_t j = 1; j <= b.M_M(v); ++j)
        if (b.XD_M[5](j, v) == t) {
          b.ZD_M(j, v) = in1 ? 1.0 : 0.0;
          st.l_mix_z(b.XD_M[1](j, v)) = in1 ? 1 : 0;
        }
      if (st.IPRINT > 0 && v <= 10 && round <= 3) {
        std::vector<std::int32_t> flags(st.l_mix_z.vec().begin(), st.l_mix_z.vec().end());
        free_line("l_mix_z: ", flags);
      }
      // MIXLIAB overwrites its argument, so it works on a copy and e stays intact for the next
      // indicator.
      w = e;
      MIXLIAB(st, w, eta, z, b.ISIT_M(v), st.RCOV[static_cast<std::size_t>(b.IRESG_M(v) - 1)]);
      // Keeping the stored value strictly on its side matters because the sign of Y_M is read back
      // as the component.
      if (st.observed(v, t)) b.Y_M(t, v) = on_side(w(t), in1);
      if (st.G > 1) {
        b.IRESG_M(v) = in1 ? 2 : 1;
        st.hetgr_n_obs(b.IRESG_M(v)) += 1;
      }
    }
    // Counting by flag rather than by entry adds a record once per trait, however many entries it
    // has there.
    for (std::int32_t k = 1; k <= NT; ++k) {
      if (!st.mi.MODEL(k).l_mixture || !st.observed(v, k) || !st.l_mix_z(k)) continue;
      st.m_pi(k) += 1.0;
      st.MIXZ_LAST(k, v) = 1;
      if (stored) st.MIXZ_COUNT(k, v) += 1;
    }
  }
  divide_by_counts(st, true);
  if (st.IPRINT > 0) free_line("Round,mix_pi: ", round, st.m_pi.vec());
}

namespace {

// The sequence of L records ending at record r: a trait of type 7 with an
// event in any of them marks every position susceptible, for it and its
// mixture trait; a trait of type 8 keeps its prediction at the last
// position only.
void cure_flags(QornState& st, std::int32_t r, std::int32_t L) {
  const std::int32_t NT = st.NT;
  RecordBuffersGibbs& b = st.rec;
  for (std::int32_t t = 1; t <= NT; ++t) {
    const modelinfo::ModelRecord& m = st.mi.MODEL(t);
    if (m.trait_type == 7) {
      bool any = false;
      // The records of a sequence lie next to each other: for r = 12 and L = 3 they are 10, 11 and
      // 12.
      for (std::int32_t s = r - L + 1; s <= r; ++s)
        any = any || b.CURE_Y[static_cast<std::size_t>(t - 1)](s) != 0;
      for (std::int32_t p = 1; p <= L; ++p) {
        // The flag is written whether or not there was an event, so nothing from an earlier
        // sequence remains at these positions.
        b.LOG_Z(t, p) = any ? 1 : 0;
        if (m.mix_trait >= 1 && m.mix_trait <= NT) b.LOG_Z(m.mix_trait, p) = any ? 1 : 0;
      }
    } else if (m.trait_type == 8 && L > 1) {
      for (std::int32_t p = 1; p <= L - 1; ++p) b.CURE_YHAT(t, p) = 0.0f;
    }
  }
}

// Draws the susceptibility of each type 8 trait whose sequence trait shows
// none: the chance of not being susceptible given no event in L positions.
void sample_susceptibility(QornState& st, std::int32_t L) {
  const std::int32_t NT = st.NT;
  RecordBuffersGibbs& b = st.rec;
  for (std::int32_t t = 1; t <= NT; ++t) {
    const modelinfo::ModelRecord& m = st.mi.MODEL(t);
    // An event already proves susceptibility, so only sequences without one need a draw.
    if (m.trait_type != 8 || m.seq_trait < 1 || m.seq_trait > NT || b.LOG_Z(m.seq_trait, L))
      continue;
    // S is the chance that a susceptible subject shows no event at any of the L positions.
    double S = 1.0;
    for (std::int32_t p = 1; p <= L; ++p) S *= 1.0 - phi(b.CURE_YHAT(m.seq_trait, p));
    const double p8 = phi(b.CURE_YHAT(t, L)), q8 = 1.0 - p8;
    // c is the chance of not being susceptible given no event. With p8 = 0.5 and two positions
    // predicted at 0, S is 0.25 and c is 0.5 / 0.625 = 0.8, so the subject becomes susceptible
    // with chance 0.2.
    const double c = q8 / (S * p8 + q8);
    if (random::UNIFORM_AB(st.rng.combined) <= 1.0 - c)
      for (std::int32_t p = 1; p <= L; ++p) b.LOG_Z(t, p) = b.LOG_Z(m.seq_trait, p) = 1;
  }
}

// Draws the liabilities of each record of the sequence and counts the
// records above 0 in each trait.
void sequence_liabilities(QornState& st, std::int32_t r, std::int32_t L, bool stored,
                          RecordLatent& x) {
  const std::int32_t NT = st.NT;
  RecordBuffersGibbs& b = st.rec;
  for (std::int32_t p = 1; p <= L; ++p) {
    const std::int32_t s = r - L + p;
    for (std::int32_t t = 1; t <= NT; ++t) {
      const std::int32_t code = st.type_of(t);
      // The side to draw comes from the observed data for codes 4 and 7, from the susceptibility
      // just settled for code 8, and otherwise from the sign of the current value.
      bool f = b.Y_M(t, s) > 0.0f;
      if (code == 4)
        f = st.BIN_OBS(t, s) != 0;
      else if (code == 7)
        f = b.CURE_Y[static_cast<std::size_t>(t - 1)](s) != 0;
      else if (code == 8)
        f = b.LOG_Z(t, L) != 0;
      x.flag[static_cast<std::size_t>(t - 1)] = f ? 1 : 0;
      x.eta(t) = b.CURE_YHAT(t, p);
      // These residuals still contain the previous liabilities, on which a trait conditions until
      // TRUNCLIAB has replaced them.
      x.e(t) = b.Y_M(t, s) - x.eta(t);
      x.susceptible[static_cast<std::size_t>(t - 1)] = b.LOG_Z(t, p);
      // Cleared for every trait first, since the loop below fills in only the categorical ones.
      x.category[static_cast<std::size_t>(t - 1)] = -1;
    }
    for (std::size_t i = 0; i < st.catstr.size(); ++i)
      x.category[static_cast<std::size_t>(st.catstr[i].trait - 1)] =
          st.catobs(static_cast<std::int64_t>(i) + 1, s);
    if (b.Y_MMIN.size() > 0)
      for (std::int32_t t = 1; t <= NT; ++t) {
        x.lower(t) = b.Y_MMIN(t, s);
        x.upper(t) = b.Y_MMAX(t, s);
      }
    TRUNCLIAB(st, x, b.ISIT_M(s), st.RCOV[static_cast<std::size_t>(b.IRESG_M(r) - 1)]);
    for (std::int32_t t = 1; t <= NT; ++t) {
      const std::int32_t code = st.type_of(t);
      // TRUNCLIAB may have redrawn traits of other codes as well; those values serve as conditions
      // and are not stored here.
      if (code != 4 && code != 7 && code != 8) continue;
      const bool obs = st.observed(s, t);
      const double y = x.eta(t) + x.e(t);
      if (code == 4 && obs)
        b.Y_M(t, s) = on_side(y, st.BIN_OBS(t, s) != 0);
      else
        b.Y_M(t, s) = static_cast<float>(y);
      // Only observed traits are counted, to match the division by n_obs at the end of the round.
      if (obs && b.Y_M(t, s) > 0.0f) {
        st.m_pi(t) += 1.0;
        st.MIXZ_LAST(t, s) = 1;
        if (stored) st.MIXZ_COUNT(t, s) += 1;
      }
    }
  }
}

}  // namespace

void LIABSAMP78(QornState& st, std::int32_t round, std::int32_t& status) {
  status = 0;
  const std::int32_t NT = st.NT;
  const bool stored = st.stored_round(round);
  RecordBuffersGibbs& b = st.rec;
  st.MIXZ_LAST.fill(0);
  st.m_pi.fill(0.0);
  b.CURE_YHAT.fill(0.0f);
  const bool wgt = st.weighted();
  RecordLatent x = make_latent(st);
  const std::int64_t positions = b.CURE_YHAT.cols();
  for (std::int32_t r = 1; r <= st.NOBS; ++r) {
    // The absolute value is the position in the sequence and a negative sign marks its last
    // record, so three records carry 1, 2 and -3.
    const std::int32_t P = std::abs(b.SEQ_M(r));
    if (P == 0) continue;  // no place in a sequence: the record keeps its values
    // The position is used as a column of CURE_YHAT, so it has to be checked before the first
    // write.
    if (P > positions) {
      free_line("ERROR - record", r, "has sequence position", P, "beyond the longest sequence",
                positions);
      qorn_terminates();
    }
    // Each record adds its prediction to its own column; the sequence is processed only when its
    // last record has added its share.
    for (std::int32_t u = 1; u <= b.M_M(r); ++u)
      b.CURE_YHAT(b.XD_M[1](u, r), P) += static_cast<float>(st.sol(b.XD_M[0](u, r)) * b.ZD_M(u, r));
    if (wgt)
      for (std::int32_t t = 1; t <= NT; ++t) b.CURE_YHAT(t, P) *= b.WV_SQRT_M(t, r);
    if (b.SEQ_M(r) >= 0) continue;
    const std::int32_t L = P;
    if (r - L + 1 < 1) {
      free_line("ERROR - the sequence ending at record", r,
                "is longer than the records before it:", L);
      qorn_terminates();
    }
    cure_flags(st, r, L);
    sample_susceptibility(st, L);
    sequence_liabilities(st, r, L, stored, x);
    // Predictions are accumulated with +=, so the columns must be 0 again before the next sequence
    // begins.
    b.CURE_YHAT.fill(0.0f);
  }
  divide_by_counts(st, false);
}

void mixing_proportions_round(QornState& st, std::int32_t round) {
  if (!mixture_codes(st) || !st.stored_round(round)) return;
  // WR_MIXZ divides MIXZ_COUNT by this number, so it must advance under the same stored-round test
  // that guards the counts.
  ++st.mixz_rounds;
  round_written(st, unit::kMixPi, unit::file::kMixPi,
                fio::write_list(unit::kMixPi, round, st.m_pi.vec()));
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    st.m_pi_s(t) += st.m_pi(t);
    st.m_pi_ss(t) += st.m_pi(t) * st.m_pi(t);
  }
}

void mixing_proportions_summary(QornState& st, double N) {
  if (!st.mixture) return;
  free_line(" ");
  free_line("  Posterior mean and standard error of for mixing proportion");
  Array1<double> sd(st.NT, 0.0);
  if (N > 1.0)
    for (std::int32_t t = 1; t <= st.NT; ++t) {
      const double S = st.m_pi_s(t), SS = st.m_pi_ss(t);
      // The sample variance from the running sums: rounds of 0.2 and 0.4 give S = 0.6, SS = 0.2
      // and x = 0.02, a deviation of about 0.141. Rounding can push x slightly below 0 for a
      // constant series, hence the test before the root.
      const double x = (SS - S * S / N) / (N - 1.0);
      sd(t) = x > 0.0 ? std::sqrt(x) : 0.0;
      // The sum is replaced by the mean, so a second call on the same sums would divide again.
      st.m_pi_s(t) = S / N;
    }
  for (std::int32_t t = 1; t <= st.NT; ++t) {
    const modelinfo::ModelRecord& m = st.mi.MODEL(t);
    if (m.l_mixture || m.trait_type == 8) formatted_line("(1X,T8,2F16.7)", st.m_pi_s(t), sd(t));
  }
}

fio::IoStatus write_tau_post_mean(QornState& st, double N) {
  // Created at the first chain's end and kept open, so that under analysis
  // type 5 every model's chain adds its block.
  if (!fio::is_open(unit::kTauPostMean)) {
    const fio::IoStatus opened =
        fio::open(unit::kTauPostMean,
                  {.file = std::string(unit::file::kTauPostMean), .status = fio::Status::Replace});
    if (!opened.ok()) return opened;
  }
  fio::IoStatus written;
  std::vector<std::int32_t> traits;
  for (std::int32_t t = 1; t <= st.NT; ++t)
    if (st.type_of(t) == 5) traits.push_back(t);
  std::vector<double> line;
  for (std::int32_t m = 1; m <= st.NOBS; ++m) {
    line.clear();
    for (const std::int32_t t : traits) {
      TauStat& ts = st.TAU_STAT[static_cast<std::size_t>(t - 1)];
      // References on purpose: the sums are overwritten by the mean and the standard deviation, so
      // they can be converted only once.
      double& S = ts.SUM(m);
      double& SS = ts.SS(m);
      // A sum equal to N means that tau was 1 in every round; the deviation is then set to 0
      // instead of being computed from rounding noise.
      if (std::fabs(S - N) > 1e-12 && N > 1.0) {
        const double x = (SS - S * S / N) / (N - 1.0);
        SS = x > 0.0 ? std::sqrt(x) : 0.0;
      } else {
        SS = 0.0;
      }
      S = N > 0.0 ? S / N : 0.0;
      line.push_back(S);
      line.push_back(SS);
    }
    // After a failed write the loop still converts the remaining records but writes no more, and
    // the first failure is what the caller gets.
    if (written.ok()) written = fio::write_list(unit::kTauPostMean, line);
  }
  // The unit stays open for later blocks, so the flush is what passes this one on and reports a
  // late write error.
  const fio::IoStatus flushed = fio::flush(unit::kTauPostMean);
  return written.ok() ? flushed : written;
}

fio::IoStatus write_mixz_last(QornState& st, std::int32_t round) {
  std::int32_t status = 0;
  fio::IoStatus written;
  WR_MIXZ(st, 2, round, status, &written);
  if (status != 0) {
    free_line(" ");
    free_line("ERROR in subroutine WR_MIXZ storing last mixture variable for the last round");
    free_line(" ");
    qorn_stop(16);
  }
  return written;
}

// Failures take two routes: status reports a wrong icode, files that do not open or an unreadable
// first record, while written receives the state of the output writes. The early returns leave
// written untouched.
void WR_MIXZ(QornState& st, std::int32_t icode, std::int32_t round, std::int32_t& status,
             fio::IoStatus* written) {
  status = 0;
  fio::IoStatus w;
  if (icode != 1 && icode != 2) {
    free_line(" ");
    free_line("WR-MIXZ called with icode=", icode);
    free_line(" ");
    free_line("Legal values for icode is 1 or 2");
    status = 1;
    return;
  }
  const int unit = icode == 1 ? unit::kMixzProb : unit::kMixzLast;
  const std::string_view name = icode == 1 ? unit::file::kMixzProb : unit::file::kMixzLast;
  if (!fio::open(unit, {.file = std::string(name), .status = fio::Status::Replace}).ok()) {
    free_line("ERROR - cannot open file " + std::string(name));
    status = 1;
    return;
  }
  if (!fio::open(unit::kRcdataI, {.file = std::string(unit::file::kRcdataI),
                                  .status = fio::Status::Old,
                                  .form = fio::Form::Unformatted,
                                  .access = fio::Access::Stream,
                                  .action = fio::Action::Read})
           .ok()) {
    free_line(" ", "ERROR  reading 1st record from RCDATA. Error code=", 1);
    (void)fio::close(unit);
    status = 1;
    return;
  }
  if (icode == 1) w = fio::write_list(unit, st.NOBS, round, st.opt.burnin, st.opt.interval);
  const std::int32_t NT = st.NT;
  // With no stored round the factor is 0, so the probabilities come out as 0 rather than from a
  // division by zero.
  const float rec = st.mixz_rounds > 0 ? 1.0f / static_cast<float>(st.mixz_rounds) : 0.0f;
  Array1<std::int32_t> iinp(st.mi.NI_RC, 0);
  std::vector<float> p(static_cast<std::size_t>(NT)), y(static_cast<std::size_t>(NT));
  std::vector<std::int32_t> last(static_cast<std::size_t>(NT));
  for (std::int32_t m = 1; m <= st.NOBS; ++m) {
    // One record is read for each record in memory, which keeps the two in step; its last integer
    // identifies the record in the output.
    const fio::IoStatus s = fio::read_stream(unit::kRcdataI, iinp);
    if (!s.ok()) {
      if (m == 1) {
        free_line(" ", "ERROR  reading 1st record from RCDATA. Error code=", s.code);
        free_line(" ");
        status = 1;
      }
      break;
    }
    for (std::int32_t t = 1; t <= NT; ++t) {
      const auto i = static_cast<std::size_t>(t - 1);
      p[i] = static_cast<float>(st.MIXZ_COUNT(t, m)) * rec;
      last[i] = st.MIXZ_LAST(t, m);
      y[i] = st.rec.Y_M(t, m);
    }
    if (!w.ok()) continue;
    if (icode == 1)
      w = fio::write_list(unit, iinp(st.mi.NI_RC), p);
    else
      w = fio::write_list(unit, iinp(st.mi.NI_RC), p, last, y);
  }
  (void)fio::close(unit::kRcdataI);
  // Only the second form closes its output here. A close error counts only if the writes
  // succeeded, so an earlier failure is not overwritten.
  if (icode == 2) {
    const fio::IoStatus closed = fio::close(unit);
    if (w.ok()) w = closed;
  }
  if (written != nullptr) *written = w;
}

}  // namespace zav::gibbs
